/*
 * Takes a document path apart, checks that the file opens and brings up a view for it.
 * loadDocumentFile works on a private copy of the path: it cuts off the fragment, opens the file
 * once for its size, stores the folder in the caller's DocumentFiles, and then creates the view,
 * installs the resource entries and loads, in that order. The folder has to be stored before
 * loading because those entries resolve references against it. The other two functions convert
 * UTF-16 text to UTF-8 and put a status into words.
 */
#include "document/loader.h"

#include <cstring>

#include "document/resources.h"
#include "document/view.h"
#include "platform/platform.h"

namespace tessel {

char *utf16ToUtf8(const char16_t *s, size_t n) {
    // Three bytes a unit are enough: a single unit encodes to at most three, and a surrogate pair
    // spends two units on four bytes.
    char *out = static_cast<char *>(allocate(n * 3 + 1));
    if (out == nullptr) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;
        }
        if (c < 0x80) {
            out[o++] = (char)c;
        } else if (c < 0x800) {
            out[o++] = (char)(0xc0 | (c >> 6));
            out[o++] = (char)(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out[o++] = (char)(0xe0 | (c >> 12));
            out[o++] = (char)(0x80 | ((c >> 6) & 0x3f));
            out[o++] = (char)(0x80 | (c & 0x3f));
        } else {
            out[o++] = (char)(0xf0 | (c >> 18));
            out[o++] = (char)(0x80 | ((c >> 12) & 0x3f));
            out[o++] = (char)(0x80 | ((c >> 6) & 0x3f));
            out[o++] = (char)(0x80 | (c & 0x3f));
        }
    }
    out[o] = 0;
    return out;
}

const char *loadFailureText(Status why) {
    switch (why) {
        case Status::Ok: return "";
        case Status::NotFound: return "file not found";
        case Status::OutOfMemory: return "out of memory";
        case Status::Io: return "the file could not be read";
        case Status::InvalidArgument: return "not an absolute path to a file";
        case Status::LimitReached: return "over a limit of the player";
        case Status::Malformed: return "not a valid SVG document: no svg root element";
        case Status::Unsupported:
            return "the root svg element was refused (an attribute that does not read, or "
                   "conditions that exclude it)";
        default: return "not a valid SVG document";
    }
}

Status loadDocumentFile(const char16_t *path, SharedTables *tables, DocumentFiles *files,
                        View **view) {
    if (files == nullptr || view == nullptr || path == nullptr) return Status::InvalidArgument;
    size_t len = wideLength(path);
    if (len == 0 || len >= (size_t)kPathMax) return Status::InvalidArgument;
    // Our own copy with '/' separators; the host's string stays as it is.
    char16_t *file = wideDuplicate(path);
    if (file == nullptr) return Status::OutOfMemory;
    for (size_t i = 0; i < len; ++i)
        if (file[i] == u'\\') file[i] = u'/';

    char *fragment = nullptr;
    size_t fileLen = len;
    // Scanning from the end and stopping at a separator keeps a '#' in a folder name:
    // "/a#b/c.svg#view" splits into "/a#b/c.svg" and "view". A bare '#' at the end is cut off and
    // the fragment stays null.
    for (size_t i = len; i-- > 0;) {
        if (file[i] == u'/') break;
        if (file[i] == u'#') {
            if (i + 1 < len) {
                fragment = utf16ToUtf8(file + i + 1, len - i - 1);
                if (fragment == nullptr) {
                    release(file);
                    return Status::OutOfMemory;
                }
            }
            file[i] = 0;
            fileLen = i;
            break;
        }
    }

    Status result = Status::Ok;
    // The value fileLen stands for no separator found, which the test below refuses.
    size_t slash = fileLen;
    for (size_t i = fileLen; i-- > 0;)
        if (file[i] == u'/') {
            slash = i;
            break;
        }
    FileHandle *probe = nullptr;
    if (fileLen == 0 || slash >= fileLen || tables == nullptr) {
        result = Status::InvalidArgument;  // a bare name has no folder for its resources
    } else if ((result = openFileStatus(file, kFileRead, &probe)) != Status::Ok) {
        // NotFound, or why it could not be opened
    } else {
        const int64_t size = fileSize(probe);
        closeFile(probe);
        release(files->folder);
        // Room for slash + 1 units, the separator included, and the terminator: "/a/c.svg" has
        // slash 2 and stores "/a/".
        files->folder = static_cast<char16_t *>(allocate((slash + 2) * sizeof(char16_t)));
        View *created = nullptr;
        if (files->folder != nullptr) {
            std::memcpy(files->folder, file, (slash + 1) * sizeof(char16_t));
            files->folder[slash + 1] = 0;
            created = createView(tables, fragment);
        }
        // Reached when the folder's allocation failed as well as when createView gave nothing.
        if (created == nullptr) {
            result = Status::OutOfMemory;
        } else {
            *view = created;
            installResourceServices(created, files);
            result = viewLoad(created, file, size);
        }
    }
    release(fragment);
    release(file);
    return result;
}

}  // namespace tessel
