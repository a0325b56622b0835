// The part of a folder scan that is the same on every system: each folder's entries are listed
// and sorted by name, then each of its folders in turn, depth first. The folders on the way down
// are kept, so that a link followed (-f) back up to one of them is refused rather than followed
// for ever.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "source_tree.h"

namespace disc::iso {

using WarnLine = std::function<void(const std::string&)>;

class TreeWalk {
  public:
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;
    virtual ~TreeWalk() = default;

    // Lists `directory` and every folder below it.
    void walk(SourceNode& directory);

  protected:
    // `warn` takes the lines of warning the walk gives (warn()).
    explicit TreeWalk(WarnLine warn) : warn_(std::move(warn)) {}

    void warn(const std::string& line) const {
        if (warn_)
            warn_(line);
    }

    // Throws "LINK: is a KIND to F, a folder it lies in; following it (-f) would never end" when
    // `target` is the identity of one of the folders being listed.
    void refuse_loop(const SourceNode& link, std::string_view kind, const FileIdentity& target) const;

  private:
    // Fills directory.children, in any order.
    virtual void list_directory(SourceNode& directory) = 0;
    // The identity by which a link back up to `directory` is known; none where no link is followed.
    [[nodiscard]] virtual std::optional<FileIdentity> identity_on_the_way(const SourceNode& directory) = 0;

    // Lists `directory`, sorted, as the deepest folder on the way.
    void enter(SourceNode& directory);

    friend void walk_on_threads(SourceNode& root, unsigned threads,
                                const std::function<std::unique_ptr<TreeWalk>(WarnLine)>& make_walker,
                                const WarnLine& warn);

    struct Ancestor {
        std::optional<FileIdentity> identity;
        const std::string* path;
    };
    WarnLine warn_;
    std::vector<Ancestor> ancestors_; // the folders being listed, the root first
};

// Walks `root` as TreeWalk::walk does, the folders below it shared out over `threads` threads
// (1: all on the calling thread), each walked whole by a walker of its own from `make_walker`,
// which is given where its warnings go. The warnings come out, and the first error is thrown, as
// on one thread: in the order of the walk, through `warn`.
void walk_on_threads(SourceNode& root, unsigned threads,
                     const std::function<std::unique_ptr<TreeWalk>(WarnLine)>& make_walker,
                     const WarnLine& warn);

} // namespace disc::iso
