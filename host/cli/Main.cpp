// pdffilter: a command-line host that drives the filter module through its
// exported entries with real host records.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/Commands.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: pdffilter <command> [options]\n"
      "commands:\n"
      "  info FILE      describe a page of a PDF, PostScript or EPS file\n"
      "  render FILE    render a page into a PNG or PNM image\n"
      "  save IMAGE     write an image as a PDF page\n"
      "  delete FILE    remove a page from a PDF file written by the module\n"
      "  streams FILE   list and extract the stream objects of a PDF file\n"
      "run 'pdffilter <command> --help' for a command's options\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    usage(stdout);
    return 0;
  }
  for (const auto& entry : pdffilter::cli::commands()) {
    if (command == entry.name) return entry.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "pdffilter: unknown command '%s'\n", command.c_str());
  usage(stderr);
  return 2;
}
