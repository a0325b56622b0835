// Control ids of the main window, one range per kind of control.
#pragma once

namespace ui::main_id {

// Buttons.
inline constexpr int BitBtn1 = 1101; // About
inline constexpr int BitBtn2 = 1102; // Make
inline constexpr int BitBtn3 = 1103; // Exit
inline constexpr int BitBtn4 = 1104; // Browse, source
inline constexpr int BitBtn5 = 1105; // Browse, destination
inline constexpr int BitBtn6 = 1106; // Browse, IP.BIN
inline constexpr int BitBtn7 = 1107; // Browse, temp ISO

// Edit fields.
inline constexpr int eSrc = 1201;
inline constexpr int eIpBin = 1202;
inline constexpr int eISO = 1203;
inline constexpr int eVolumeName = 1204;
inline constexpr int eDest = 1205;

// Group boxes.
inline constexpr int GroupBox1 = 1301;
inline constexpr int GroupBox2 = 1302;
inline constexpr int GroupBox3 = 1303;
inline constexpr int GroupBox4 = 1304;
inline constexpr int GroupBox5 = 1305;

} // namespace ui::main_id

namespace ui {
// The window class of the main window, so that other programs (our tests) can find it.
inline constexpr wchar_t kMainFormClass[] = L"TarnwickMainForm";
inline constexpr wchar_t kAboutBoxClass[] = L"TarnwickAboutBox";
} // namespace ui
