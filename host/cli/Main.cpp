// pdffilter: a command-line host that drives the filter module through its
// exported entries with real host records.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cli/Commands.h"
#include "host/cli/StopSignals.h"
#include "host/kernel/HostKernelControl.h"

namespace {

// Takes the stream, since help that was asked for goes to stdout and a missing command's to
// stderr.
void usage(std::FILE* out) {
  std::fputs(
      "usage: pdffilter <command> [options]\n"
      "commands:\n"
      "  info FILE      describe a page of a PDF, PostScript or EPS file\n"
      "  render FILE    render pages into PNG or PNM images\n"
      "  save IMAGE     write an image as a PDF page\n"
      "  delete FILE    remove a page from a PDF file written by pdffilter\n"
      "  streams FILE   list and extract the stream objects of a PDF file\n"
      "run 'pdffilter <command> --help' for a command's options, 'pdffilter --version'\n"
      "for the version\n",
      out);
}

}  // namespace

// The program's own options count only as the first argument; whatever follows a command's name is
// left to that command. Returns 2 when the command is missing or unknown.
int main(int argc, char** argv) {
  pdffilter::cli::catchStopSignals();
  // A test's slow disk, to stop the command in the middle of a save.
  if (const char* delay = std::getenv("PDFFILTER_KIT_WRITE_DELAY_US")) hostKernelDelayWrites(std::atoi(delay));
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    usage(stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("pdffilter %s\n", PDFFILTER_VERSION);
    return 0;
  }
  // Drops the program's name, so the command finds its own in argv[0]: "pdffilter info a.pdf"
  // comes in with argc 3 and runs info with argc 2.
  for (const auto& entry : pdffilter::cli::commands()) {
    if (command == entry.name) return pdffilter::cli::finishCommand(entry.run(argc - 1, argv + 1));
  }
  // The names are written out here and in usage, apart from the table in commands(), so a new
  // command has to be added in all three.
  std::fprintf(stderr,
               "pdffilter: \"%s\" is not a command: info, render, save, delete or streams\nsee pdffilter --help\n",
               command.c_str());
  return 2;
}
