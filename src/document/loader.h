// Loading a document file into a View.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace tessel {

struct SharedTables;
struct DocumentFiles;
class View;

// Splits off a fragment ("file.svg#view"), records the file's folder in
// `files`, creates the View, installs the resource entries over `files`,
// and loads the file. The view is handed out
// through `view` as soon as it exists, so that its owner frees it even when
// loading then fails. The caller's path is never written to. Ok, or why
// not: InvalidArgument for a path without a folder or too long, NotFound,
// OutOfMemory, or viewLoad's reason.
Status loadDocumentFile(const char16_t *path, SharedTables *tables, DocumentFiles *files,
                        View **view);

// A phrase for people saying why a document did not load with this status
// when nothing more precise is known.
const char *loadFailureText(Status why);

// The first n units of a UTF-16 string as NUL-terminated UTF-8 (a lone
// surrogate becomes U+FFFD), from allocate(); null when memory runs out.
char *utf16ToUtf8(const char16_t *s, size_t n);

}  // namespace tessel
