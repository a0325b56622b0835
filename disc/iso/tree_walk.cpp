#include "tree_walk.h"

#include <algorithm>

#include "common/error.h"

namespace disc::iso {

void TreeWalk::walk(SourceNode& directory) {
    ancestors_.push_back({identity_on_the_way(directory), &directory.path});
    list_directory(directory);
    std::sort(directory.children.begin(), directory.children.end(),
              [](const SourceNode& a, const SourceNode& b) { return a.name < b.name; });
    for (SourceNode& child : directory.children)
        if (child.kind == NodeKind::directory)
            walk(child);
    ancestors_.pop_back();
}

void TreeWalk::refuse_loop(const SourceNode& link, std::string_view kind, const FileIdentity& target) const {
    for (const Ancestor& ancestor : ancestors_)
        if (ancestor.identity == target)
            throw file_error(link.path, "is a " + std::string(kind) + " to " + *ancestor.path +
                                            ", a folder it lies in; following it (-f) would never end");
}

} // namespace disc::iso
