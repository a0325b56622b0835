/*
 * Lists a source tree depth first, each folder's entries sorted by name, either on one walker or
 * with the folders below the first branching point shared out over threads. enter pushes a folder
 * onto ancestors_ and lists it, and walk pops it after its subfolders. So ancestors_ holds the
 * folders from the root down to the one being listed, and refuse_loop checks link targets against
 * them.
 */
#include "tree_walk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "common/error.h"

namespace disc::iso {

void TreeWalk::enter(SourceNode& directory) {
    ancestors_.push_back({identity_on_the_way(directory), &directory.path});
    list_directory(directory);
    // Sorting after listing makes the walk's order, and so the order of its warnings, the same
    // whatever order list_directory gives.
    std::sort(directory.children.begin(), directory.children.end(),
              [](const SourceNode& a, const SourceNode& b) { return a.name < b.name; });
}

void TreeWalk::walk(SourceNode& directory) {
    enter(directory);
    for (SourceNode& child : directory.children)
        if (child.kind == NodeKind::directory)
            walk(child);
    ancestors_.pop_back();
}

void walk_on_threads(SourceNode& root, unsigned threads,
                     const std::function<std::unique_ptr<TreeWalk>(WarnLine)>& make_walker,
                     const WarnLine& warn) {
    const std::unique_ptr<TreeWalk> first = make_walker(warn);
    if (threads <= 1) {
        first->walk(root);
        return;
    }
    // Down to the first folder with more than one folder in it, listing each on the way as a walk
    // on one thread would; the folders in that one are shared out.
    std::vector<SourceNode*> shared;
    // Example: a root holding only folder "a", which holds "b" and "c", has root and "a" entered
    // here and never popped, and "b" and "c" shared. Each worker copies those ancestors_, so links
    // back above its share are still refused.
    for (SourceNode* folder = &root;;) {
        first->enter(*folder);
        shared.clear();
        for (SourceNode& child : folder->children)
            if (child.kind == NodeKind::directory)
                shared.push_back(&child);
        if (shared.size() != 1)
            break;
        folder = shared.front();
    }
    struct Share {
        std::vector<std::string> warnings;
        std::exception_ptr error;
    };
    std::vector<Share> shares(shared.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failed{shared.size()}; // folders after it need not be walked
    const auto work = [&]() noexcept {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            // Folders past the lowest failing index are skipped, since anything they gave would
            // come after the error that is thrown.
            if (index >= shared.size() || index > first_failed.load())
                return;
            Share& share = shares[index];
            try {
                const std::unique_ptr<TreeWalk> walker =
                    make_walker([&share](const std::string& line) { share.warnings.push_back(line); });
                walker->ancestors_ = first->ancestors_;
                walker->walk(*shared[index]);
            } catch (...) {
                share.error = std::current_exception();
                std::size_t failed = first_failed.load();
                // This only ever lowers first_failed, so it ends at the smallest failing index
                // whichever thread fails first.
                while (index < failed && !first_failed.compare_exchange_weak(failed, index)) {
                }
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        // The calling thread works too; the jthreads join at the end of this block, before the
        // shares are read.
        for (std::size_t i = 1; i < std::min<std::size_t>(threads, shared.size()); ++i)
            helpers.emplace_back(work);
        work();
    }
    for (const Share& share : shares) {
        if (warn)
            for (const std::string& line : share.warnings)
                warn(line);
        if (share.error)
            std::rethrow_exception(share.error);
    }
}

void TreeWalk::refuse_loop(const SourceNode& link, std::string_view kind, const FileIdentity& target) const {
    for (const Ancestor& ancestor : ancestors_)
        if (ancestor.identity == target)
            throw file_error(link.path, "is a " + std::string(kind) + " to " + *ancestor.path +
                                            ", a folder it lies in; following it (-f) would never end");
}

} // namespace disc::iso
