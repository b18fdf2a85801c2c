// Speed of the PPM codec on the kind of text users keep in memo fields: 1 MB of French
// household-accounts lines in Windows-1252, compressed and decompressed through the compression
// dispatch at a low, a middle and the highest mode. The text is generated here, the same on
// every run, so rates from different builds compare.
//
// build/release/bin/bench_ppmd [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/compression.h"

namespace {

using vod::TVODCompressionAlgorithm;

constexpr std::size_t kTextSize = 1 << 20;

// Windows-1252: é E9, è E8, ê EA, à E0, ç E7, û FB, ô F4.
const char* const kWords[] = {
    "Virement",  "pr\xE9l\xE8vement", "ch\xE8que", "carte",     "loyer",   "\xE9lectricit\xE9",
    "assurance", "habitation",        "mutuelle",  "pharmacie", "courses", "supermarch\xE9",
    "salaire",   "allocations",       "imp\xF4ts", "essence",   "p\xE9" "age", "cantine",
    "cr\xE8" "che", "remboursement",  "\xE9" "ch\xE9" "ance", "emprunt", "mensualit\xE9",
    "frais",     "bancaires",         "agence",    "int\xE9r\xEAts", "cotisation", "abonnement",
    "t\xE9l\xE9phone", "internet",    "vacances",  "restaurant", "cadeau", "anniversaire",
    "ao\xFBt",   "d\xE9" "cembre",    "f\xE9vrier", "avance",   "r\xE9gularisation", "facture"};
const char* const kLinks[] = {"de", "du", "pour", "la", "le", "les", "\xE0", "avec", "sur", "et"};
const char* const kPayees[] = {"EDF",      "Cr\xE9" "dit Mutuel", "Carrefour", "SNCF",
                               "Orange",   "MAAF",                "Leclerc",   "Tr\xE9sor Public",
                               "M. Durand", "Mme Lef\xE8vre",     "Pharmacie du Centre"};

// Lines like the memos of bank operations: a date, a payee, a few words and an amount.
std::vector<uint8_t> french_memo_text(std::size_t size) {
  std::mt19937 rng(20061);
  std::string text;
  text.reserve(size + 200);
  char buf[64];
  while (text.size() < size) {
    std::snprintf(buf, sizeof buf, "%02u/%02u/20%02u ", static_cast<unsigned>(1 + rng() % 28),
                  static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(rng() % 10));
    text += buf;
    text += kPayees[rng() % std::size(kPayees)];
    text += " - ";
    const unsigned words = 2 + rng() % 7;
    for (unsigned w = 0; w < words; ++w) {
      text += (w % 2 == 1 && rng() % 3 != 0) ? kLinks[rng() % std::size(kLinks)]
                                             : kWords[rng() % std::size(kWords)];
      text += ' ';
    }
    std::snprintf(buf, sizeof buf, ": %u,%02u EUR\r\n", static_cast<unsigned>(rng() % 2500),
                  static_cast<unsigned>(rng() % 100));
    text += buf;
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

const std::vector<uint8_t>& sample_text() {
  static const std::vector<uint8_t> text = french_memo_text(kTextSize);
  return text;
}

void BM_PpmCompress(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const auto& text = sample_text();
  std::size_t packed = 0;
  for (auto _ : state) {
    auto result = vod::CompressBuffer(TVODCompressionAlgorithm::acaPPM, mode, text);
    if (!result.Ok) {
      state.SkipWithError(result.Error.c_str());
      return;
    }
    packed = result.Data.size();
    benchmark::DoNotOptimize(result.Data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio%"] = 100.0 * static_cast<double>(packed) / static_cast<double>(text.size());
}

void BM_PpmDecompress(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const auto& text = sample_text();
  const auto packed = vod::CompressBuffer(TVODCompressionAlgorithm::acaPPM, mode, text);
  if (!packed.Ok) {
    state.SkipWithError(packed.Error.c_str());
    return;
  }
  for (auto _ : state) {
    auto result = vod::DecompressBuffer(TVODCompressionAlgorithm::acaPPM, packed.Data,
                                        static_cast<int64_t>(text.size()));
    if (!result.Ok || result.Data != text) {
      state.SkipWithError("the text did not come back");
      return;
    }
    benchmark::DoNotOptimize(result.Data.data());
  }
  // Rates count uncompressed bytes both ways, so the two directions compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_PpmCompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PpmDecompress)->Arg(1)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
