#pragma once

// What a thread keeps of its latest PDF run for the next load: the
// interpreter instance with the document open in it, so that the next page
// of the same file costs only that page's work.
//
// Bound: at most one kept instance per thread, holding one document; it is
// let go by a load of another file, other arguments or another kind, by a
// file that is not what it was when it was opened (size, last write, the
// file itself), by any interpreter error or fault, by a save or page
// deletion on its file from the same thread, at the thread's end and when
// the module is unloaded.
#include <cstdint>

#include "base/HostRecords.h"
#include "platform/Platform.h"

namespace pdffilter {

struct InterpreterApi;

struct KeptDocument {
  // The host's name of the file, as the load named it.
  char16_t hostName[kPathTextSize];
  // The file the identity is taken of.
  char pathText[kPathTextSize];
  platform::FileIdentity identity;
  // What the interpreter opened when that is a copy of the module's own
  // (byte-text path), deleted when the document is let go; empty otherwise.
  char copyPath[kPathTextSize];
  // Its pages, as the module's reader counted them when it was opened.
  std::int32_t pageCount;
  // The instance's arguments, each followed by a line feed (the page size
  // left out: the interpreter sets the page device from every page itself).
  std::uint32_t argumentsLength;
  char arguments[1];
};

// The arguments of an instance as a kept document compares them, each
// followed by a line feed, leaving out those that begin with one of the
// prefixes; false when they do not fit the buffer.
bool joinArguments(int argc, char** argv, const char* const* leftOut, char* out, std::size_t size, std::size_t* length);

// Whether the thread's kept document serves a load of hostName at the path
// with these joined arguments: the same name, arguments, and the file as
// it was.
bool keptDocumentServes(const InterpreterApi* api, const char16_t* hostName, const char* pathText,
                        const char* arguments, std::size_t length);

// Records the document the active instance holds open; false (nothing
// kept) when the file cannot be identified or memory is short.  copyPath
// names a copy the interpreter opened instead of the file, or is empty.
bool keepDocument(InterpreterApi* api, const char16_t* hostName, const char* pathText, const char* copyPath,
                  std::int32_t pageCount, const char* arguments, std::size_t length);

// Stops the kept instance, if any, deletes the copy it read and forgets the
// document.  The record's instance is stopped too when one is active.
void letGoOfKeptDocument(InterpreterApi* api);

// The calling thread lets go of its kept document when it is the file of
// that name (a save or page deletion is about to change the file).
void letGoOfKeptFile(const char16_t* hostName);

// Every thread's kept document is let go (the module is being unloaded;
// no thread is inside the module).
void letGoOfEveryKeptDocument();

}  // namespace pdffilter
