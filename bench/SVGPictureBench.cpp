// SVG pictures from outside are looked through for what they name before
// they are drawn. The look alone (what making an image source of the bytes
// costs) for a document of an icon's size and for one of megabytes (read on
// a worker, as outside pictures are); for the icon, the look and its drawing
// at icon size together.
#include <CoreFoundation/CFData.h>
#include <ImageIO/ImageIO.h>
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <string>

#include "BenchHome.h"

namespace {

// A drawing of so many shapes, each a path filled with a gradient of the
// document and placed again by a use, as icons are drawn.
std::string Drawing(int shapes) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "width=\"128\" height=\"128\"><defs><linearGradient id=\"g\"><stop offset=\"0\" "
                    "stop-color=\"#3465a4\"/><stop offset=\"1\" stop-color=\"#729fcf\"/></linearGradient></defs>\n";
  for (int i = 0; i < shapes; ++i) {
    const std::string n = std::to_string(i % 100);
    svg += "<path id=\"p" + std::to_string(i) + "\" style=\"fill:url(#g);stroke:#204a87;stroke-width:0.5\" d=\"M " +
           n + " 10 C 20 " + n + " 40 60 " + n + " 90 L 120 120 Z\"/><use xlink:href=\"#p" + std::to_string(i) +
           "\" transform=\"translate(1 1)\"/>\n";
  }
  return svg + "</svg>\n";
}

CFDataRef DataOf(const std::string &bytes) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
}

void BM_LookThrough(benchmark::State &state) {
  CFDataRef data = DataOf(Drawing(int(state.range(0))));
  for (auto _ : state) {
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    benchmark::DoNotOptimize(CGImageSourceGetType(source));
    CFRelease(source);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * CFDataGetLength(data));
  CFRelease(data);
}
BENCHMARK(BM_LookThrough)->ArgName("shapes")->Arg(20)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_LookThroughAndDraw(benchmark::State &state) {
  CFDataRef data = DataOf(Drawing(int(state.range(0))));
  for (auto _ : state) {
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    benchmark::DoNotOptimize(image);
    CGImageRelease(image);
    CFRelease(source);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * CFDataGetLength(data));
  CFRelease(data);
}
BENCHMARK(BM_LookThroughAndDraw)->ArgName("shapes")->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
