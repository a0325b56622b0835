// Identifiers of the resources in tarnwick.rc, shared by the resource script and the program.
// Only #define lines here: the resource compiler reads this file too.
#pragma once

// The program icon is named, not numbered: LoadIcon(instance, TARNWICK_MAIN_ICON_NAME).
#define TARNWICK_MAIN_ICON_NAME "MAINICON"

// Pictures, stored as RCDATA in their file formats.
#define IDR_SIDE_PICTURE 101   // JPEG, 165 x 189: the main window's Image1
#define IDR_ABOUT_LOGO 102     // JPEG, 400 x 150: the About box's Logo_Image
#define IDR_BANNER_PICTURE 103 // PNG, 64 x 64, 8-bit RGBA: the main window's Image2

// Button glyphs, stored as 24-bit BITMAP resources. The strips are 32 x 16 with the
// normal image on the left and the disabled image on the right; the Exit glyph is a
// single 16 x 16 image. Pixels of the colour of a glyph's lower-left pixel are transparent.
#define IDB_ABOUT_GLYPH 201
#define IDB_MAKE_GLYPH 202
#define IDB_BROWSE_GLYPH 203
#define IDB_EXIT_GLYPH 204
