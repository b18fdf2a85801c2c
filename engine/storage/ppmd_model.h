// The PPM model (variant G of the PPMd family): contexts of up to MaxOrder preceding bytes kept
// as a suffix tree, binary contexts (one symbol) coded with adaptive probabilities, secondary
// escape estimation (SEE) for contexts entered after an escape, and a complete restart of the
// model whenever its memory is exhausted. One model codes one buffer.
//
// The history is not kept as text: a continuation seen once is a "pending record", a context
// record with no symbols whose one-state slot holds the symbol that followed and the pending
// record of the position after it. Its context is built when the continuation is seen again.
// Old dossiers hold values coded by this variant, so every rule here is part of the stored
// format: the model must code byte for byte as the one that wrote them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/ppmd_range_coder.h"
#include "engine/storage/ppmd_sub_allocator.h"

namespace vod::ppmd {

inline constexpr int kMinOrder = 2;
inline constexpr int kMaxOrderLimit = 16;

class Model {
 public:
  // max_order 2 to 16 (at order 1 the model has no next position to stand for); at least 1 MiB of
  // memory (the allocator's reserve alone takes 192 KiB).
  Model(int max_order, ModelMemory& memory);

  // Codes every byte of input, then the end mark (an escape out of every order).
  // Answers false only when the range coder could not hold a frequency scale.
  bool EncodeAll(std::span<const uint8_t> input, RangeEncoder& coder);

  // Decodes up to expected bytes into out, stopping early at the end mark. Answers false when
  // the data cannot come from the encoder (damaged or cut short).
  bool DecodeAll(RangeDecoder& coder, std::size_t expected, std::vector<uint8_t>& out);

  // How often the model ran out of memory and started afresh.
  int Restarts() const { return FRestarts; }

 private:
  struct StateValue {
    uint8_t Symbol;
    uint8_t Freq;
    uint32_t Successor;
  };
  struct See2Context {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
    void Init(int value);
    uint32_t GetMean();
    void Update();
  };

  // Context record (12 bytes): NumStats, SummFreq, Stats, Suffix; with one symbol its state
  // lives in place of SummFreq and Stats. State record (6 bytes): Symbol, Freq, Successor.
  uint16_t NumStats(uint32_t ctx) const { return Load16(ctx); }
  void SetNumStats(uint32_t ctx, uint32_t n) { Store16(ctx, static_cast<uint16_t>(n)); }
  uint16_t SummFreq(uint32_t ctx) const { return Load16(ctx + 2); }
  void SetSummFreq(uint32_t ctx, uint32_t n) { Store16(ctx + 2, static_cast<uint16_t>(n)); }
  uint32_t Stats(uint32_t ctx) const { return Load32(ctx + 4); }
  void SetStats(uint32_t ctx, uint32_t s) { Store32(ctx + 4, s); }
  uint32_t Suffix(uint32_t ctx) const { return Load32(ctx + 8); }
  void SetSuffix(uint32_t ctx, uint32_t s) { Store32(ctx + 8, s); }
  static uint32_t OneState(uint32_t ctx) { return ctx + 2; }

  uint8_t Symbol(uint32_t st) const { return FHeap[st]; }
  void SetSymbol(uint32_t st, uint8_t symbol) { FHeap[st] = symbol; }
  uint8_t Freq(uint32_t st) const { return FHeap[st + 1]; }
  void SetFreq(uint32_t st, uint32_t f) { FHeap[st + 1] = static_cast<uint8_t>(f); }
  uint32_t Successor(uint32_t st) const { return Load32(st + 2); }
  void SetSuccessor(uint32_t st, uint32_t s) { Store32(st + 2, s); }
  StateValue LoadState(uint32_t st) const { return {FHeap[st], FHeap[st + 1], Load32(st + 2)}; }
  void StoreState(uint32_t st, const StateValue& v) {
    FHeap[st] = v.Symbol;
    FHeap[st + 1] = v.Freq;
    Store32(st + 2, v.Successor);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    const StateValue t = LoadState(a);
    StoreState(a, LoadState(b));
    StoreState(b, t);
  }

  uint16_t Load16(uint32_t at) const;
  void Store16(uint32_t at, uint16_t v);
  uint32_t Load32(uint32_t at) const;
  void Store32(uint32_t at, uint32_t v);

  void RestartModel();
  void ClearMask();
  void UpdateModel();
  uint32_t FindState(uint32_t ctx, uint8_t symbol) const;
  // How MakeRoot starts its walk: with the found state itself, with the suffixes of the found
  // context, or one order lower still (the pending record then becomes the context itself).
  enum class RootSkip { None = 0, FoundState = 1, FoundContext = 2 };
  bool MakeRoot(RootSkip skip, uint32_t p1);
  void Rescale();
  void Update1(uint32_t state);
  void Update2(uint32_t state);
  See2Context* MakeEscFreq2(int diff);
  uint16_t& BinSummFor(uint32_t state);
  // After a coded symbol: follow the found state's context or grow the model.
  void NextContext();

  void MaskAllSymbols(uint32_t ctx, uint32_t p);
  void BinSymbolFound(uint32_t rs, uint16_t& bs);
  void BinSymbolMissed(uint32_t rs, uint16_t& bs);
  void EncodeBinSymbol(int symbol);
  void EncodeSymbol1(int symbol);
  void EncodeSymbol2(int symbol);
  bool DecodeBinSymbol(RangeDecoder& coder);
  bool DecodeSymbol1(RangeDecoder& coder);
  bool DecodeSymbol2(RangeDecoder& coder);

  SubAllocator FAlloc;
  uint8_t* FHeap;

  See2Context FSee2Cont[43][8];
  See2Context FDummySee2Cont;
  // The context the next symbol is coded in; the one its coding started in; the pending record
  // of the current position (a built context once the model runs at its highest order).
  uint32_t FMinContext = 0;
  uint32_t FMedContext = 0;
  uint32_t FMaxContext = 0;
  uint32_t FFoundState = 0;
  int FNumMasked = 0;
  int FInitEsc = 0;
  int FOrderFall = 0;
  int FMaxOrder;
  uint8_t FCharMask[256] = {};
  uint8_t FNS2Indx[256];
  uint8_t FNS2BSIndx[256];
  uint8_t FEscCount = 1;
  uint8_t FPrevSuccess = 0;
  uint16_t FBinSumm[128][16];

  // The interval of the symbol just modelled, in units of FScale.
  uint32_t FLowCount = 0;
  uint32_t FHighCount = 0;
  uint32_t FScale = 0;
  int FRestarts = 0;
};

}  // namespace vod::ppmd
