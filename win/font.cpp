/*
 * Converts between a FontDescription and a GDI font: create_font fills a LOGFONTA from the
 * description and throws the system error when no font can be made, and describe_font reads a
 * handle's LOGFONTA back into a description.
 */
#include "win/font.h"

#include "win/system_error.h"

#include <cstring>

namespace win {

FontHandle create_font(const FontDescription& wanted) {
    LOGFONTA description{};
    description.lfHeight = wanted.height;
    description.lfWeight = wanted.bold ? FW_BOLD : FW_NORMAL;
    description.lfUnderline = wanted.underline ? TRUE : FALSE;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // The LOGFONTA is zeroed and at most LF_FACESIZE - 1 characters are copied, so the last byte
    // stays the terminator and a longer face name is cut short.
    std::strncpy(description.lfFaceName, wanted.face.c_str(), LF_FACESIZE - 1);
    FontHandle font(CreateFontIndirectA(&description));
    if (!font) {
        throw_last_error("CreateFontIndirect");
    }
    return font;
}

FontDescription describe_font(HFONT font) {
    LOGFONTA description{};
    // A handle the system cannot describe gives a default FontDescription, with an empty face and
    // a height of -11.
    if (GetObjectA(font, sizeof description, &description) == 0) {
        return {};
    }
    return FontDescription{.face = description.lfFaceName,
                    .height = description.lfHeight,
                    .bold = description.lfWeight >= FW_BOLD,
                    .underline = description.lfUnderline != 0};
}

} // namespace win
