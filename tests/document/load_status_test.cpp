// Why a document did not load: loadDocumentFile names the cause, and every
// allocation of a load refused in turn gives OutOfMemory or a loaded view.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "platform/platform.h"
#include "xml/stream.h"

namespace tessel {
namespace {

// Checks the status a load reports, first for one input per cause and then with each allocation of
// a load refused in turn. The inputs are written to a temporary folder that is removed with its
// contents when the test ends. Each load is held by an object whose destructor frees the view and
// files, so a scope around it bounds everything the load allocated, except the shared tables,
// which the caller creates before and destroys after.
class Folder {
public:
    Folder() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/tessel-load-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Folder() {
        std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) std::perror("rm");
    }
    std::string write(const std::string &name, const std::string &text) const {
        std::string full = path_ + "/" + name;
        FILE *f = std::fopen(full.c_str(), "wb");
        if (f == nullptr) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return full;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Load {
    // The members with initialisers are set before this body runs, so files and view start out
    // empty even when the load fails at once.
    explicit Load(const std::string &path, SharedTables *shared) : tables(shared) {
        std::u16string p(path.begin(), path.end());
        status = loadDocumentFile(p.c_str(), tables, &files, &view);
    }
    // Runs after failed loads too, when some of these may be null; the stream is closed before its
    // object is deleted.
    ~Load() {
        delete view;
        if (files.stream) closeStream(files.stream);
        delete files.stream;
        release(files.folder);
    }
    SharedTables *tables;
    DocumentFiles files;
    View *view = nullptr;
    Status status;
};

TEST(LoadStatus, EachFailureNamesItsCause) {
    Folder folder;
    SharedTables *tables = createSharedTables();
    ASSERT_NE(tables, nullptr);
    // The groups are never closed, so the expected LimitReached also shows that the depth limit is
    // reported before the missing end tags are.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<g>";
    struct Case {
        const char *name;
        std::string path;
        Status expected;
    } cases[] = {
        {"fine", folder.write("fine.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>"),
         Status::Ok},
        {"missing", folder.path() + "/missing.svg", Status::NotFound},
        {"a folder", folder.path(), Status::NotFound},
        {"no folder in the path", "bare.svg", Status::InvalidArgument},
        {"empty path", "", Status::InvalidArgument},
        {"not svg", folder.write("html.svg", "<html/>"), Status::Malformed},
        {"broken markup", folder.write("broken.svg", "<svg><g></svg>"), Status::Malformed},
        {"empty file", folder.write("empty.svg", ""), Status::Malformed},
        {"nested too deeply", folder.write("deep.svg", "<svg>" + deep), Status::LimitReached},
        // A root its conditions exclude loads and shows an empty view.
        {"root excluded by its conditions",
         folder.write("cond.svg", "<svg xmlns='http://www.w3.org/2000/svg' systemLanguage='zz'/>"),
         Status::Ok},
    };
    for (const Case &c : cases) {
        Load load(c.path, tables);
        EXPECT_EQ(load.status, c.expected) << c.name << ": " << statusName(load.status);
    }
    // The path is the one that just loaded, so the missing tables are the only possible cause.
    Load noTables(cases[0].path, nullptr);
    EXPECT_EQ(noTables.status, Status::InvalidArgument);
    destroySharedTables(tables);
}

std::atomic<int64_t> gSeen{0};
std::atomic<int64_t> gRefuseAt{-1};
// Refuses exactly one allocation. With gRefuseAt at 3 the first two succeed, the third fails and
// later ones succeed again, so the code that handles the failure can still allocate.
bool refuseNth(size_t) { return ++gSeen == gRefuseAt.load(); }

TEST(LoadStatus, EveryRefusedAllocationIsOutOfMemoryOrALoadedView) {
    Folder folder;
    const std::string path = folder.write(
        "d.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='40' height='30' viewBox='0 0 80 60'><defs>"
        "<linearGradient id='l'><stop offset='0' stop-color='red'/><stop offset='1' "
        "stop-color='blue'/>"
        "</linearGradient><g id='m'><rect width='5' height='5' fill='url(#l)'/></g></defs>"
        "<use xlink:href='#m' x='10'/><svg x='20' width='30' height='30' viewBox='0 0 10 10'>"
        "<circle r='4' cx='5' cy='5' stroke='black' stroke-dasharray='1 1'/></svg>"
        "<path d='M0 0 C10 20 30 20 40 0'/></svg>");
    SharedTables *tables = createSharedTables();
    ASSERT_NE(tables, nullptr);
    int64_t n = 1;
    // Each round refuses one allocation further on, until a load finishes before reaching it. The
    // bound of 100000 ends the test if that never happens.
    for (;; ++n) {
        ASSERT_LT(n, 100000);
        // Taken after the tables exist and compared once the load is destroyed, so a load that
        // leaves an allocation behind, even in the shared tables, fails here.
        const int64_t live = liveAllocations();
        gSeen = 0;
        gRefuseAt = n;
        setAllocationFailureHook(refuseNth);
        Status status;
        bool loaded;
        {
            // The results are copied out because the closing brace destroys the load, while the
            // hook is still installed.
            Load load(path, tables);
            status = load.status;
            loaded = load.view != nullptr && status == Status::Ok;
        }
        setAllocationFailureHook(nullptr);
        EXPECT_EQ(liveAllocations(), live) << "refused allocation " << n;
        // Fewer than n allocations were made, so none was refused: this was an ordinary load and
        // must have succeeded.
        if (gSeen < n) {
            EXPECT_TRUE(loaded);
            break;
        }
        EXPECT_TRUE(status == Status::Ok || status == Status::OutOfMemory)
            << "refused allocation " << n << ": " << statusName(status);
        // Stops at the first failing round, since later ones would probably repeat the same
        // report.
        if (::testing::Test::HasFailure()) break;
    }
    // If the hook were never called, the loop would end at n = 1 with a loaded view and pass
    // without testing anything.
    EXPECT_GT(n, 50);
    destroySharedTables(tables);
}

}  // namespace
}  // namespace tessel
