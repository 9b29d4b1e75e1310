// Loading every object of an object stream that decodes past the file's
// allowance (about 33 MB from a file of about 34 KB), for 10, 100 and 1000
// objects: the stream is refused once and its objects are null at once, so
// the time stays that of one decoding whatever the count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "pdfread/MemoryFile.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FileStream.h"

namespace {

std::string refusedFile(int objects) {
  pdffilter::test::PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog >>");
  b.stored(2, "200" + std::string(std::size_t{33} << 20, ' '));
  for (int num = 3; num < 2 + objects; ++num) b.stored(num, std::to_string(num));
  b.objectStream(objects + 2);
  b.xrefStream(objects + 3, "/Size " + std::to_string(objects + 4) + " /Root 1 0 R");
  return b.bytes();
}

void BM_refusedObjectStream(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  const std::string bytes = refusedFile(objects);
  pdffilter::test::MemoryFile file(bytes);
  for (auto _ : state) {
    pdffilter::FileStream stream(file.get(), 0, -1, pdffilter::PdfObject::makeNull());
    pdffilter::XRefTable* table = pdffilter::XRefTable::create(&stream, nullptr, nullptr, -1, 0);
    for (int num = 2; num < 2 + objects; ++num) {
      const pdffilter::PdfObject object = table->loadObject(num, 0);
      benchmark::DoNotOptimize(object.kind());
    }
    pdffilter::XRefTable::destroy(table);
  }
}
BENCHMARK(BM_refusedObjectStream)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
