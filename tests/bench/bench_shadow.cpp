// Building the drop shadow of a 1920 × 1080 web area (a box of 1948 × 1108 with the default blur of 5): the
// time from nothing to the premultiplied image the window paints.
//
//   shadow/blur        BuildShadowImage: shape, blur and alpha conversion on one grey channel
//   shadow_24bit/blur  the same pixels the long way: a 24-bit bitmap, GaussianBlur, then the alpha conversion
//   noise_24bit/blur   GaussianBlur on 24-bit noise of the same size, where no two rows are alike (the cost of
//                      the blur on any picture)
//   baseline/blur      the bare baseline: the 24-bit shadow blurred by a plain double-precision separable blur
//                      (every pixel, every channel, every tap), then the alpha conversion
//
// Run: bench_shadow [--benchmark_filter=...] [--benchmark_repetitions=5 --benchmark_report_aggregates_only].
#include "chrome/GaussianBlur.h"
#include "chrome/ShadowBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace Lanternfold;

namespace {

const TRect KWebArea{0, 0, 1920, 1080};
constexpr uint32_t KColor = 0x0C0C0C;

TRect BoxFor(int Blur) { return ShadowBounds(KWebArea, 10, 10, Blur); }

void Shadow(benchmark::State& State) {
  const int Blur = static_cast<int>(State.range(0));
  const TRect Box = BoxFor(Blur);
  for (auto _ : State) {
    TShadowImage Image = BuildShadowImage(Box.Width, Box.Height, Blur, KColor);
    benchmark::DoNotOptimize(Image.Pixels.data());
  }
  State.SetItemsProcessed(State.iterations() * Box.Width * Box.Height);
}

void Shadow24Bit(benchmark::State& State) {
  const int Blur = static_cast<int>(State.range(0));
  const TRect Box = BoxFor(Blur);
  for (auto _ : State) {
    TBitmap Bitmap = ShadowShape(Box.Width, Box.Height, 2 * Blur + 4);
    GaussianBlur(Bitmap, Blur);
    TShadowImage Image = ShadowImageFromBitmap(Bitmap, KColor);
    benchmark::DoNotOptimize(Image.Pixels.data());
  }
  State.SetItemsProcessed(State.iterations() * Box.Width * Box.Height);
}

void Noise24Bit(benchmark::State& State) {
  const int Blur = static_cast<int>(State.range(0));
  const TRect Box = BoxFor(Blur);
  TBitmap Noise = TBitmap::Filled(TPixelFormat::Bgr24, Box.Width, Box.Height, 0);
  std::mt19937 Gen(7);
  for (uint8_t& Byte : Noise.Bits) Byte = static_cast<uint8_t>(Gen());
  for (auto _ : State) {
    State.PauseTiming();
    TBitmap Bitmap = Noise;
    State.ResumeTiming();
    GaussianBlur(Bitmap, Blur);
    benchmark::DoNotOptimize(Bitmap.Bits.data());
  }
  State.SetItemsProcessed(State.iterations() * Box.Width * Box.Height);
}

// The blur written the plain way: doubles, a clamped index for every tap, one channel at a time.
void PlainBlur(TBitmap& Bitmap, double Radius) {
  const TBlurKernel Kernel = MakeBlurKernel(Radius);
  const int K = Kernel.HalfWidth;
  auto Pass = [&](size_t Start, size_t Step, int Count, std::vector<uint8_t>& Line) {
    for (int I = 0; I < Count; ++I) {
      double Sum = 0;
      for (int J = -K; J <= K; ++J) Sum += Kernel.Weights[J + K] * Bitmap.Bits[Start + Step * std::clamp(I + J, 0, Count - 1)];
      Line[I] = Sum <= 0 ? 0 : Sum >= 255 ? 255 : static_cast<uint8_t>(Sum);
    }
    for (int I = 0; I < Count; ++I) Bitmap.Bits[Start + Step * I] = Line[I];
  };
  std::vector<uint8_t> Line(static_cast<size_t>(std::max(Bitmap.Width, Bitmap.Height)));
  for (int Y = 0; Y < Bitmap.Height; ++Y)
    for (size_t C = 0; C < 3; ++C) Pass(Y * Bitmap.Stride + C, 3, Bitmap.Width, Line);
  for (int X = 0; X < Bitmap.Width; ++X)
    for (size_t C = 0; C < 3; ++C) Pass(X * size_t{3} + C, Bitmap.Stride, Bitmap.Height, Line);
}

void Baseline(benchmark::State& State) {
  const int Blur = static_cast<int>(State.range(0));
  const TRect Box = BoxFor(Blur);
  for (auto _ : State) {
    TBitmap Bitmap = ShadowShape(Box.Width, Box.Height, 2 * Blur + 4);
    PlainBlur(Bitmap, Blur);
    TShadowImage Image = ShadowImageFromBitmap(Bitmap, KColor);
    benchmark::DoNotOptimize(Image.Pixels.data());
  }
  State.SetItemsProcessed(State.iterations() * Box.Width * Box.Height);
}

} // namespace

BENCHMARK(Shadow)->Name("shadow")->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Shadow24Bit)->Name("shadow_24bit")->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Noise24Bit)->Name("noise_24bit")->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline)->Name("baseline")->Arg(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
