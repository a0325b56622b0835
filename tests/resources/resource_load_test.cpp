// Loads the program's resources the way the windows do, from an executable that links
// tarnwick_resources: pictures through our decoders, glyphs and icons through the system.
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "resources/resource_ids.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Frees a GDI object when its unique_ptr goes out of scope, including when a failed ASSERT leaves
// the loop early.
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

// Icons need DestroyIcon, not DeleteObject, hence a deleter of their own.
struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// Looks the resource up in the running executable's own module; any failure gives an empty span,
// which the callers assert against. The span points into the loaded module and needs no freeing.
std::span<const std::uint8_t> raw_resource(int id) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return {};
    return {static_cast<const std::uint8_t*>(bytes), SizeofResource(nullptr, found)};
}

BITMAP bitmap_info(HGDIOBJ bitmap) {
    // Zero-filled, so if GetObjectW fails every size reads 0 and the size checks fail instead of
    // reading garbage.
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    return info;
}

TEST(ProgramResources, PicturesDecodeAtTheirSizes) {
    struct Picture {
        int id;
        bool png;
        int width;
        int height;
    };
    // Each entry says which decoder its bytes need; the two JPEG pictures and the PNG banner are
    // checked against their decoded width and height.
    for (const Picture& picture : {Picture{IDR_SIDE_PICTURE, false, 165, 189}, Picture{IDR_ABOUT_LOGO, false, 400, 150},
                                   Picture{IDR_BANNER_PICTURE, true, 64, 64}}) {
        SCOPED_TRACE(picture.id);
        const auto bytes = raw_resource(picture.id);
        ASSERT_FALSE(bytes.empty());
        const imaging::Image image = picture.png ? imaging::decode_png(bytes) : imaging::decode_jpeg(bytes);
        EXPECT_EQ(image.width, picture.width);
        EXPECT_EQ(image.height, picture.height);
    }
}

TEST(ProgramResources, GlyphsLoadAs24BitBitmaps) {
    struct Glyph {
        int id;
        int width;
    };
    for (const Glyph& glyph : {Glyph{IDB_ABOUT_GLYPH, 32}, Glyph{IDB_MAKE_GLYPH, 32}, Glyph{IDB_BROWSE_GLYPH, 32},
                               Glyph{IDB_EXIT_GLYPH, 16}}) {
        SCOPED_TRACE(glyph.id);
        // LR_CREATEDIBSECTION keeps the bitmap in the format stored in the resource, so the 24-bit
        // check sees that format rather than the display's.
        GdiObject bitmap(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(glyph.id), IMAGE_BITMAP, 0, 0,
                                    LR_CREATEDIBSECTION));
        ASSERT_TRUE(bitmap);
        const BITMAP info = bitmap_info(bitmap.get());
        EXPECT_EQ(info.bmWidth, glyph.width);
        EXPECT_EQ(info.bmHeight, 16);
        EXPECT_EQ(info.bmBitsPixel, 24);
    }
}

TEST(ProgramResources, MainIconLoadsAtEachSize) {
    for (int size : {48, 32, 16}) {
        SCOPED_TRACE(size);
        // Each requested size must yield an icon whose colour bitmap has that width and height, so
        // the icon group needs an image at 48, 32 and 16 pixels.
        Icon icon(static_cast<HICON>(
            LoadImageA(GetModuleHandleW(nullptr), TARNWICK_MAIN_ICON_NAME, IMAGE_ICON, size, size, 0)));
        ASSERT_TRUE(icon);
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &parts));
        // GetIconInfo hands back new colour and mask bitmaps that the caller must delete; both are
        // wrapped for that even though only the colour one is checked.
        const GdiObject colour(parts.hbmColor);
        const GdiObject mask(parts.hbmMask);
        ASSERT_TRUE(colour);
        EXPECT_EQ(bitmap_info(colour.get()).bmWidth, size);
        EXPECT_EQ(bitmap_info(colour.get()).bmHeight, size);
    }
}

TEST(ProgramResources, VersionStringsReadThroughTheSystem) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    // A size of 0 means the executable carries no version resource at all.
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_NE(size, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    // Reads one value from one fixed string table; a missing or empty value returns an empty
    // string, so the comparison below fails with a readable message.
    auto text = [&](const wchar_t* name) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
        if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
            return std::wstring();
        return std::wstring(static_cast<const wchar_t*>(value));
    };
    EXPECT_EQ(text(L"FileDescription"), L"Tarnwick - Dreamcast VORLIX Simple GUI");
    EXPECT_EQ(text(L"ProductName"), L"Tarnwick");
    EXPECT_EQ(text(L"FileVersion"), L"1.1.0.0");
    EXPECT_EQ(text(L"OriginalFilename"), L"tarnwick.exe");
    void* fixed = nullptr;
    UINT length = 0;
    // The query "\" returns the fixed binary version block rather than a string.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(info->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(info->dwFileVersionLS, 0u);
}

} // namespace
