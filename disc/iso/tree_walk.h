// The part of a folder scan that is the same on every system: each folder's entries are listed
// and sorted by name, then each of its folders in turn, depth first. The folders on the way down
// are kept, so that a link followed (-f) back up to one of them is refused rather than followed
// for ever.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "source_tree.h"

namespace disc::iso {

class TreeWalk {
  public:
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Lists `directory` and every folder below it.
    void walk(SourceNode& directory);

  protected:
    TreeWalk() = default;
    ~TreeWalk() = default;

    // Throws "LINK: is a KIND to F, a folder it lies in; following it (-f) would never end" when
    // `target` is the identity of one of the folders being listed.
    void refuse_loop(const SourceNode& link, std::string_view kind, const FileIdentity& target) const;

  private:
    // Fills directory.children, in any order.
    virtual void list_directory(SourceNode& directory) = 0;
    // The identity by which a link back up to `directory` is known; none where no link is followed.
    [[nodiscard]] virtual std::optional<FileIdentity> identity_on_the_way(const SourceNode& directory) = 0;

    struct Ancestor {
        std::optional<FileIdentity> identity;
        const std::string* path;
    };
    std::vector<Ancestor> ancestors_; // the folders being listed, the root first
};

} // namespace disc::iso
