// One pass from a kit's files to a self-booting CDI image: the folder tree and the boot file are
// laid out as an ISO for the session the audio leaves, its sectors go straight into the CDI
// writer (and, when asked, into a plain ISO file as well), and the written image is read back
// and judged. No file is made but the outputs, and they appear only when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cd/cdi_converter.h"
#include "ipbin/field_options.h"

namespace mkdisc {

enum class BootKind {
    elf,   // a compiler's ELF file, laid out as the console loads it (and scrambled unless plain)
    ready, // a boot file taken as it is
};

struct DiscRequest {
    std::string output;                    // the CDI image
    std::optional<std::string> iso_output; // the plain ISO too
    std::string ip_bin;                    // the IP.BIN given: read, never changed
    ipbin::FieldOptions fields;            // applied to the copy on the disc
    std::string boot_path;
    BootKind boot_kind = BootKind::elf;
    bool plain = false;                    // the ELF file laid out but not scrambled
    std::vector<std::string> data_folders; // their contents merged into the root
    std::vector<std::string> files;        // single files into the root
    std::optional<std::string> sort_file;
    std::vector<std::string> excludes;
    std::optional<std::string> volume;     // none: made from the title
    std::optional<cd::DiscCapacity> pad_to; // a zero-filled first file makes the image end there
    std::int64_t date = 0;                 // of the volume and of the files made here
    cd::ConversionOptions disc;            // layout, capacity, audio (inspected), threads, progress
    std::function<void(const std::string&)> warn; // one line each, without the tool's name
    std::function<void(const std::string&)> note; // the same, for notes (what -q leaves out)
};

struct DiscSummary {
    cd::ConversionResult result; // with the boot report of the written image
    std::string boot_file_name;  // as the IP.BIN names it
    std::string boot_described;  // "3,000 bytes from 2 ELF segments, scrambled"; empty for a ready one
    std::uint32_t files = 0;     // in the ISO, the boot file and any padding included
    std::uint32_t directories = 0;
    std::uint64_t pad_bytes = 0; // the padding file's size
};

// The volume identifier a title makes: upper case, letters, digits and '_' (others become '_'),
// at most 32 characters; "DISC" for an empty title.
[[nodiscard]] std::string volume_from_title(const std::string& title);

// The padding file's name in the root folder.
inline constexpr const char* kPaddingFileName = "PADDING.BIN";

// Throws disc::Error naming the file and the reason (disc::UsageError for options that do not
// go together); nothing is left at the outputs then.
[[nodiscard]] DiscSummary make_disc(DiscRequest& request);

} // namespace mkdisc
