#include "engine/storage/ppmd_model.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vod::ppmd {

namespace {

constexpr int kIntBits = 7;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = kIntBits + kPeriodBits;
constexpr int kInterval = 1 << kIntBits;
constexpr int kBinScale = 1 << kTotBits;
constexpr int kMaxFreq = 124;
constexpr uint32_t kStateSize = 6;

constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                      0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                      0x68F6, 0x549B, 0x6BCA, 0x3AB0};
// A symbol found in the suffix of its context gains there, up to this frequency.
constexpr int kSuffixGainLimit = kMaxFreq - 16;

constexpr int bin_mean(int summ) {
  return (summ + (1 << (kPeriodBits - 2))) >> kPeriodBits;
}

}  // namespace

void Model::See2Context::Init(int value) {
  Shift = kPeriodBits - 4;
  Summ = static_cast<uint16_t>(value << Shift);
  Count = 3;
}

// The mean leaves Summ with its full value taken off; only the answer is kept to 10 bits.
uint32_t Model::See2Context::GetMean() {
  uint32_t mean = Summ >> Shift;
  Summ = static_cast<uint16_t>(Summ - mean);
  mean &= 0x3FF;
  return mean + (mean == 0);
}

void Model::See2Context::Update() {
  if (Shift < kPeriodBits && --Count == 0) {
    Summ = static_cast<uint16_t>(Summ + Summ);
    Count = static_cast<uint8_t>(3 << Shift++);
  }
}

Model::Model(int max_order, ModelMemory& memory)
    : FAlloc(memory), FHeap(FAlloc.Base()), FMaxOrder(max_order) {
  assert(max_order >= kMinOrder && max_order <= kMaxOrderLimit);
  // Binary contexts by the symbols of their suffix: 1 to 6 apart, up to 50 together, then more.
  for (int i = 0; i < 256; ++i)
    FNS2BSIndx[i] = static_cast<uint8_t>(i < 6 ? 2 * i : i < 50 ? 12 : 14);
  // SEE rows by unmasked symbols: one row each up to 4, then rows of 2, 4 and 8 symbols.
  for (int d = 0; d < 256; ++d)
    FNS2Indx[d] = static_cast<uint8_t>(d < 4    ? d
                                       : d < 12 ? 4 + (d - 4) / 2
                                       : d < 44 ? 8 + (d - 12) / 4
                                                : 16 + (d - 44) / 8);
  FDummySee2Cont.Summ = 0;
  FDummySee2Cont.Shift = kPeriodBits;
  FDummySee2Cont.Count = 0;
  RestartModel();
}

uint16_t Model::Load16(uint32_t at) const {
  uint16_t v;
  std::memcpy(&v, FHeap + at, 2);
  return v;
}
void Model::Store16(uint32_t at, uint16_t v) {
  std::memcpy(FHeap + at, &v, 2);
}
uint32_t Model::Load32(uint32_t at) const {
  uint32_t v;
  std::memcpy(&v, FHeap + at, 4);
  return v;
}
void Model::Store32(uint32_t at, uint32_t v) {
  std::memcpy(FHeap + at, &v, 4);
}

// A fresh model: the order-0 context with every symbol once, and above it a chain of contexts
// on symbol 0 up to the highest order, whose top is left pending. Coding starts in the binary
// context just below it.
void Model::RestartModel() {
  FAlloc.Init();
  std::memset(FCharMask, 0, sizeof(FCharMask));
  FPrevSuccess = 0;
  FOrderFall = 1;
  FEscCount = 1;

  const uint32_t root = FAlloc.AllocContext();
  SetSuffix(root, 0);
  SetNumStats(root, 256);
  SetSummFreq(root, 256 + 1);
  const uint32_t stats = FAlloc.AllocUnits(256 / 2);
  SetStats(root, stats);
  for (uint32_t i = 0; i < 256; ++i)
    StoreState(stats + i * kStateSize, {static_cast<uint8_t>(i), 1, 0});

  uint32_t prev = root;
  uint32_t state = stats;
  uint32_t ctx = 0;
  for (int order = 1;; ++order) {
    ctx = FAlloc.AllocContext();
    SetNumStats(ctx, 1);
    SetSuffix(ctx, prev);
    SetSuccessor(state, ctx);
    if (order == FMaxOrder) break;
    state = OneState(ctx);
    SetSymbol(state, 0);
    SetFreq(state, 1);
    prev = ctx;
  }
  SetNumStats(ctx, 0);
  FMaxContext = ctx;
  FMinContext = FMedContext = Suffix(ctx);

  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 16; ++k)
      FBinSumm[i][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (int i = 0; i < 43; ++i)
    for (auto& see : FSee2Cont[i]) see.Init(4 * i + 10);
}

void Model::ClearMask() {
  FEscCount = 1;
  std::memset(FCharMask, 0, sizeof(FCharMask));
}

// The state of a symbol the context is known to hold.
uint32_t Model::FindState(uint32_t ctx, uint8_t symbol) const {
  if (NumStats(ctx) == 1) return OneState(ctx);
  uint32_t p = Stats(ctx);
  while (Symbol(p) != symbol) p += kStateSize;
  return p;
}

// Builds the contexts that the found state's pending successor stands for: every suffix state
// that still points to the same pending record gets a new one-symbol context holding the
// record's symbol, from the longest existing context upwards. At the highest order the pending
// record itself becomes the top context. Answers false when memory is exhausted.
bool Model::MakeRoot(RootSkip skip, uint32_t p1) {
  const uint32_t up = Successor(FFoundState);
  const uint8_t symbol = Symbol(FFoundState);
  uint32_t chain[kMaxOrderLimit];
  int n = 0;
  uint32_t c = FMinContext;
  if (skip == RootSkip::None) chain[n++] = FFoundState;
  if (skip != RootSkip::None || Suffix(c) != 0) {
    if (skip == RootSkip::FoundContext) c = Suffix(c);
    for (;;) {
      c = Suffix(c);
      // p1 is the found symbol's state in the first suffix, when the caller already has it.
      const uint32_t p = p1 != 0 ? p1 : FindState(c, symbol);
      p1 = 0;
      if (Successor(p) != up) {
        c = Successor(p);
        break;
      }
      assert(n < kMaxOrderLimit);
      chain[n++] = p;
      if (Suffix(c) == 0) break;
    }
  }

  // The frequency the next symbol starts with in every new context, from its weight in c.
  const uint32_t u = OneState(up);
  if (NumStats(c) != 1) {
    const uint32_t q = FindState(c, Symbol(u));
    const uint32_t cf = Freq(q) - 1u;
    const uint32_t s0 = SummFreq(c) - NumStats(c) - cf;
    SetFreq(u, 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    SetFreq(u, Freq(OneState(c)));
  }
  const StateValue first = LoadState(u);
  while (n != 0) {
    const uint32_t child = FAlloc.AllocContext();
    if (child == 0) return false;
    SetNumStats(child, 1);
    SetSuffix(child, c);
    SetSuccessor(chain[--n], child);
    StoreState(OneState(child), first);
    c = child;
  }
  if (FOrderFall == 0) {
    SetNumStats(up, 1);
    SetSuffix(up, c);
  }
  return true;
}

void Model::UpdateModel() {
  const StateValue fs = LoadState(FFoundState);
  uint32_t p1 = 0;
  RootSkip skip = RootSkip::None;
  uint32_t successor = 0;
  const uint32_t ns = NumStats(FMinContext);
  uint32_t s0 = 0;

  // The symbol also gains in the next shorter context.
  if (fs.Freq < kMaxFreq / 4 && Suffix(FMinContext) != 0) {
    const uint32_t c = Suffix(FMinContext);
    if (NumStats(c) != 1) {
      p1 = Stats(c);
      if (Symbol(p1) != fs.Symbol) {
        do {
          p1 += kStateSize;
        } while (Symbol(p1) != fs.Symbol);
        if (Freq(p1) >= Freq(p1 - kStateSize)) {
          SwapStates(p1, p1 - kStateSize);
          p1 -= kStateSize;
        }
      }
      if (Freq(p1) < kSuffixGainLimit) {
        SetFreq(p1, Freq(p1) + 2u);
        SetSummFreq(c, SummFreq(c) + 2u);
      }
    } else {
      p1 = OneState(c);
      SetFreq(p1, Freq(p1) + (Freq(p1) < 32));
    }
  }

  // At the highest order the pending successor becomes the next context, one order lower.
  if (FOrderFall == 0) {
    if (!MakeRoot(RootSkip::FoundContext, 0)) goto restart;
    FMinContext = FMedContext = fs.Successor;
    return;
  }

  // The successor of the new states; the pending record of this position learns its symbol.
  if (--FOrderFall == 0) {
    successor = fs.Successor;
    skip = RootSkip::FoundState;
  } else {
    successor = FAlloc.AllocContext();
    if (successor == 0) goto restart;
    SetNumStats(successor, 0);
  }
  if (NumStats(FMaxContext) == 0) {
    SetSymbol(OneState(FMaxContext), fs.Symbol);
    SetSuccessor(OneState(FMaxContext), successor);
  }

  // Add the symbol to every context between the one coding started in and the one it was found
  // in.
  s0 = SummFreq(FMinContext) - ns - (fs.Freq - 1u);
  for (uint32_t pc = FMedContext; pc != FMinContext; pc = Suffix(pc)) {
    uint32_t ns1 = NumStats(pc);
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        const uint32_t stats = FAlloc.ExpandUnits(Stats(pc), static_cast<int>(ns1 >> 1));
        if (stats == 0) goto restart;
        SetStats(pc, stats);
      }
      SetSummFreq(
          pc, SummFreq(pc) + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (SummFreq(pc) <= 8 * ns1)));
    } else {
      const uint32_t p = FAlloc.AllocUnits(1);
      if (p == 0) goto restart;
      StoreState(p, LoadState(OneState(pc)));
      SetStats(pc, p);
      if (Freq(p) < kMaxFreq / 4 - 1)
        SetFreq(p, Freq(p) * 2u);
      else
        SetFreq(p, kMaxFreq - 4);
      SetSummFreq(pc, Freq(p) + FInitEsc + (ns > 3));
    }
    uint32_t cf = 2u * fs.Freq * (SummFreq(pc) + 6u);
    const uint32_t sf = s0 + SummFreq(pc);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      SetSummFreq(pc, SummFreq(pc) + 3u);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      SetSummFreq(pc, SummFreq(pc) + cf);
    }
    StoreState(Stats(pc) + ns1 * kStateSize, {fs.Symbol, static_cast<uint8_t>(cf), successor});
    SetNumStats(pc, ++ns1);
  }

  // Move up into the found state's context (built first when pending), or stay and let the
  // found state point to this position.
  if (fs.Successor != 0) {
    if (NumStats(fs.Successor) == 0 && !MakeRoot(skip, p1)) goto restart;
    FMinContext = Successor(FFoundState);
  } else {
    SetSuccessor(FFoundState, successor);
    ++FOrderFall;
  }
  FMedContext = FMinContext;
  FMaxContext = successor;
  return;

restart:
  ++FRestarts;
  RestartModel();
  FEscCount = 0;
}

void Model::Rescale() {
  const uint32_t ctx = FMinContext;
  const int old_ns = NumStats(ctx);
  const uint32_t stats = Stats(ctx);
  uint32_t p = FFoundState;
  for (; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  SetFreq(stats, Freq(stats) + 4u);
  SetSummFreq(ctx, SummFreq(ctx) + 4u);
  int esc_freq = SummFreq(ctx) - Freq(p);
  const int adder = (FOrderFall != 0);
  int summ = (Freq(p) + adder) >> 1;
  SetFreq(p, static_cast<uint32_t>(summ));
  int i = old_ns - 1;
  do {
    p += kStateSize;
    esc_freq -= Freq(p);
    const int f = (Freq(p) + adder) >> 1;
    SetFreq(p, static_cast<uint32_t>(f));
    summ += f;
    if (Freq(p) > Freq(p - kStateSize)) {
      const StateValue tmp = LoadState(p);
      uint32_t q = p;
      do {
        StoreState(q, LoadState(q - kStateSize));
        q -= kStateSize;
      } while (q != stats && tmp.Freq > Freq(q - kStateSize));
      StoreState(q, tmp);
    }
  } while (--i != 0);

  int num_stats = old_ns;
  if (Freq(p) == 0) {
    do {
      ++i;
      p -= kStateSize;
    } while (Freq(p) == 0);
    esc_freq += i;
    num_stats -= i;
    SetNumStats(ctx, static_cast<uint32_t>(num_stats));
    if (num_stats == 1) {
      StateValue tmp = LoadState(stats);
      do {
        tmp.Freq = static_cast<uint8_t>(tmp.Freq - (tmp.Freq >> 1));
        esc_freq >>= 1;
      } while (esc_freq > 1);
      FAlloc.FreeUnits(stats, (old_ns + 1) >> 1);
      FFoundState = OneState(ctx);
      StoreState(FFoundState, tmp);
      return;
    }
  }
  esc_freq -= esc_freq >> 1;
  SetSummFreq(ctx, static_cast<uint32_t>(summ + esc_freq));
  const int n0 = (old_ns + 1) >> 1;
  const int n1 = (num_stats + 1) >> 1;
  if (n0 != n1) SetStats(ctx, FAlloc.ShrinkUnits(stats, n0, n1));
  FFoundState = Stats(ctx);
}

void Model::Update1(uint32_t state) {
  FFoundState = state;
  SetFreq(state, Freq(state) + 4u);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4u);
  if (Freq(state) > Freq(state - kStateSize)) {
    SwapStates(state, state - kStateSize);
    FFoundState = state -= kStateSize;
    if (Freq(state) > kMaxFreq) Rescale();
  }
}

void Model::Update2(uint32_t state) {
  FFoundState = state;
  SetFreq(state, Freq(state) + 4u);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4u);
  if (Freq(state) > kMaxFreq) Rescale();
  ++FEscCount;
}

Model::See2Context* Model::MakeEscFreq2(int diff) {
  const uint32_t ctx = FMinContext;
  const int ns = NumStats(ctx);
  if (ns != 256) {
    See2Context* see = &FSee2Cont[FNS2Indx[diff - 1]][(diff < NumStats(Suffix(ctx)) - ns) +
                                                      2 * (SummFreq(ctx) < 11 * ns) +
                                                      4 * (FNumMasked > diff)];
    FScale = see->GetMean();
    return see;
  }
  FScale = 1;
  return &FDummySee2Cont;
}

uint16_t& Model::BinSummFor(uint32_t state) {
  return FBinSumm[Freq(state) - 1][FPrevSuccess + FNS2BSIndx[NumStats(Suffix(FMinContext)) - 1]];
}

void Model::NextContext() {
  // At the highest order a built successor is simply followed.
  if (FOrderFall == 0 && NumStats(Successor(FFoundState)) != 0) {
    FMinContext = FMedContext = Successor(FFoundState);
  } else {
    UpdateModel();
    if (FEscCount == 0) ClearMask();
  }
}

// ---- Encoding -----------------------------------------------------------------------------

// The binary context's bookkeeping after its one symbol was coded, or an escape from it; the
// encoder and the decoder must move it in step.
void Model::BinSymbolFound(uint32_t rs, uint16_t& bs) {
  FFoundState = rs;
  SetFreq(rs, Freq(rs) + (Freq(rs) < 128));
  FLowCount = 0;
  FHighCount = bs;
  bs = static_cast<uint16_t>(bs + kInterval - bin_mean(bs));
  FPrevSuccess = 1;
}

void Model::BinSymbolMissed(uint32_t rs, uint16_t& bs) {
  FLowCount = bs;
  bs = static_cast<uint16_t>(bs - bin_mean(bs));
  FHighCount = kBinScale;
  FInitEsc = kExpEscape[bs >> 10];
  FNumMasked = 1;
  FCharMask[Symbol(rs)] = FEscCount;
  FPrevSuccess = 0;
  FFoundState = 0;
}

// An escape from a context with several symbols: every one of them is masked for the shorter
// contexts below, p standing on the last; the encoder and the decoder must do it alike.
void Model::MaskAllSymbols(uint32_t ctx, uint32_t p) {
  FCharMask[Symbol(p)] = FEscCount;
  int i = (FNumMasked = NumStats(ctx)) - 1;
  FFoundState = 0;
  do {
    p -= kStateSize;
    FCharMask[Symbol(p)] = FEscCount;
  } while (--i != 0);
}

void Model::EncodeBinSymbol(int symbol) {
  const uint32_t rs = OneState(FMinContext);
  uint16_t& bs = BinSummFor(rs);
  if (Symbol(rs) == symbol) {
    BinSymbolFound(rs, bs);
  } else {
    BinSymbolMissed(rs, bs);
  }
}

void Model::EncodeSymbol1(int symbol) {
  const uint32_t ctx = FMinContext;
  FScale = SummFreq(ctx);
  uint32_t p = Stats(ctx);
  if (Symbol(p) == symbol) {
    FHighCount = Freq(p);
    FPrevSuccess = (2 * FHighCount > FScale);
    FFoundState = p;
    SetFreq(p, Freq(p) + 4u);
    SetSummFreq(ctx, SummFreq(ctx) + 4u);
    if (Freq(p) > kMaxFreq) Rescale();
    FLowCount = 0;
    return;
  }
  FPrevSuccess = 0;
  uint32_t low = Freq(p);
  int i = NumStats(ctx) - 1;
  while (Symbol(p += kStateSize) != symbol) {
    low += Freq(p);
    if (--i == 0) {
      MaskAllSymbols(ctx, p);
      FLowCount = low;
      FHighCount = FScale;
      return;
    }
  }
  FLowCount = low;
  FHighCount = low + Freq(p);
  Update1(p);
}

void Model::EncodeSymbol2(int symbol) {
  int i = NumStats(FMinContext) - FNumMasked;
  See2Context* see = MakeEscFreq2(i);
  uint32_t p = Stats(FMinContext) - kStateSize;
  uint32_t high = 0;
  do {
    do {
      p += kStateSize;
    } while (FCharMask[Symbol(p)] == FEscCount);
    high += Freq(p);
    if (Symbol(p) == symbol) {
      FLowCount = high - Freq(p);
      FHighCount = high;
      // The scale counts every symbol still unmasked, also those after the found one.
      for (uint32_t q = p; --i != 0;) {
        do {
          q += kStateSize;
        } while (FCharMask[Symbol(q)] == FEscCount);
        high += Freq(q);
      }
      FScale += high;
      see->Update();
      Update2(p);
      return;
    }
    FCharMask[Symbol(p)] = FEscCount;
  } while (--i != 0);
  FLowCount = high;
  FScale += high;
  FHighCount = FScale;
  see->Summ = static_cast<uint16_t>(see->Summ + FScale);
  FNumMasked = NumStats(FMinContext);
}

bool Model::EncodeAll(std::span<const uint8_t> input, RangeEncoder& coder) {
  for (std::size_t next = 0;; ++next) {
    const int symbol = next < input.size() ? input[next] : -1;
    if (NumStats(FMinContext) != 1) {
      EncodeSymbol1(symbol);
      if (!coder.Encode(FLowCount, FHighCount, FScale)) return false;
    } else {
      EncodeBinSymbol(symbol);
      coder.EncodeShift(FLowCount, FHighCount, kTotBits);
    }
    while (FFoundState == 0) {
      coder.Normalize();
      do {
        ++FOrderFall;
        FMinContext = Suffix(FMinContext);
        if (FMinContext == 0) {
          coder.Flush();
          return true;
        }
      } while (NumStats(FMinContext) == FNumMasked);
      EncodeSymbol2(symbol);
      if (!coder.Encode(FLowCount, FHighCount, FScale)) return false;
    }
    NextContext();
    coder.Normalize();
  }
}

// ---- Decoding -----------------------------------------------------------------------------

bool Model::DecodeBinSymbol(RangeDecoder& coder) {
  const uint32_t rs = OneState(FMinContext);
  uint16_t& bs = BinSummFor(rs);
  uint32_t count;
  if (!coder.GetCurrentShiftCount(kTotBits, count)) return false;
  if (count < bs) {
    BinSymbolFound(rs, bs);
  } else {
    BinSymbolMissed(rs, bs);
  }
  return true;
}

bool Model::DecodeSymbol1(RangeDecoder& coder) {
  const uint32_t ctx = FMinContext;
  FScale = SummFreq(ctx);
  uint32_t p = Stats(ctx);
  uint32_t count;
  if (!coder.GetCurrentCount(FScale, count)) return false;
  uint32_t high = Freq(p);
  if (count < high) {
    FHighCount = high;
    FPrevSuccess = (2 * high > FScale);
    FFoundState = p;
    SetFreq(p, high + 4);
    SetSummFreq(ctx, SummFreq(ctx) + 4u);
    if (high + 4 > kMaxFreq) Rescale();
    FLowCount = 0;
    return true;
  }
  FPrevSuccess = 0;
  int i = NumStats(ctx) - 1;
  while ((high += Freq(p += kStateSize)) <= count) {
    if (--i == 0) {
      FLowCount = high;
      MaskAllSymbols(ctx, p);
      FHighCount = FScale;
      return true;
    }
  }
  FHighCount = high;
  FLowCount = high - Freq(p);
  Update1(p);
  return true;
}

bool Model::DecodeSymbol2(RangeDecoder& coder) {
  int i = NumStats(FMinContext) - FNumMasked;
  See2Context* see = MakeEscFreq2(i);
  uint32_t ps[256];
  int n = 0;
  uint32_t p = Stats(FMinContext) - kStateSize;
  uint32_t high = 0;
  do {
    do {
      p += kStateSize;
    } while (FCharMask[Symbol(p)] == FEscCount);
    high += Freq(p);
    ps[n++] = p;
  } while (--i != 0);
  FScale += high;
  uint32_t count;
  if (!coder.GetCurrentCount(FScale, count)) return false;
  if (count < high) {
    int k = 0;
    p = ps[0];
    high = Freq(p);
    while (high <= count) {
      p = ps[++k];
      high += Freq(p);
    }
    FHighCount = high;
    FLowCount = high - Freq(p);
    see->Update();
    Update2(p);
  } else {
    FLowCount = high;
    FHighCount = FScale;
    for (int k = 0; k < n; ++k) FCharMask[Symbol(ps[k])] = FEscCount;
    see->Summ = static_cast<uint16_t>(see->Summ + FScale);
    FNumMasked = NumStats(FMinContext);
  }
  return true;
}

bool Model::DecodeAll(RangeDecoder& coder, std::size_t expected, std::vector<uint8_t>& out) {
  while (out.size() < expected) {
    if (NumStats(FMinContext) != 1) {
      if (!DecodeSymbol1(coder)) return false;
    } else if (!DecodeBinSymbol(coder)) {
      return false;
    }
    coder.RemoveSubrange(FLowCount, FHighCount);
    while (FFoundState == 0) {
      coder.Normalize();
      do {
        ++FOrderFall;
        FMinContext = Suffix(FMinContext);
        if (FMinContext == 0) return !coder.Overrun();
      } while (NumStats(FMinContext) == FNumMasked);
      if (!DecodeSymbol2(coder)) return false;
      coder.RemoveSubrange(FLowCount, FHighCount);
    }
    out.push_back(Symbol(FFoundState));
    NextContext();
    coder.Normalize();
    if (coder.Overrun()) return false;
  }
  return true;
}

}  // namespace vod::ppmd
