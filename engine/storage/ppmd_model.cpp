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
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

constexpr int bin_mean(int summ) {
  return (summ + (1 << (kPeriodBits - 2))) >> kPeriodBits;
}

}  // namespace

void Model::See2Context::Init(int value) {
  Shift = kPeriodBits - 4;
  Summ = static_cast<uint16_t>(value << Shift);
  Count = 4;
}

uint32_t Model::See2Context::GetMean() {
  const uint32_t mean = Summ >> Shift;
  Summ = static_cast<uint16_t>(Summ - mean);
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
  assert(max_order >= 1 && max_order <= kMaxOrderLimit);
  RestartModel();
  FNS2BSIndx[0] = 2 * 0;
  FNS2BSIndx[1] = 2 * 1;
  std::memset(FNS2BSIndx + 2, 2 * 2, 9);
  std::memset(FNS2BSIndx + 11, 2 * 3, 256 - 11);
  int i = 0;
  for (; i < 3; ++i) FNS2Indx[i] = static_cast<uint8_t>(i);
  for (int m = i, k = 1, step = 1; i < 256; ++i) {
    FNS2Indx[i] = static_cast<uint8_t>(m);
    if (--k == 0) {
      k = ++step;
      ++m;
    }
  }
  std::memset(FHB2Flag, 0, 0x40);
  std::memset(FHB2Flag + 0x40, 0x08, 0x100 - 0x40);
  FDummySee2Cont.Summ = 0;
  FDummySee2Cont.Shift = kPeriodBits;
  FDummySee2Cont.Count = 0;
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

void Model::RestartModel() {
  std::memset(FCharMask, 0, sizeof(FCharMask));
  FAlloc.Init();
  FInitRL = -std::min(FMaxOrder, 12) - 1;
  FMinContext = FMaxContext = FAlloc.AllocContext();
  SetSuffix(FMinContext, 0);
  FOrderFall = FMaxOrder;
  SetNumStats(FMinContext, 256);
  SetSummFreq(FMinContext, 256 + 1);
  const uint32_t stats = FAlloc.AllocUnits(256 / 2);
  SetStats(FMinContext, stats);
  FFoundState = stats;
  for (uint32_t i = 0; i < 256; ++i)
    StoreState(stats + i * kStateSize, {static_cast<uint8_t>(i), 1, 0});
  FRunLength = FInitRL;
  FPrevSuccess = 0;
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 8; ++k)
      for (int m = 0; m < 64; m += 8)
        FBinSumm[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (int i = 0; i < 25; ++i)
    for (auto& see : FSee2Cont[i]) see.Init(5 * i + 10);
}

void Model::ClearMask() {
  FEscCount = 1;
  std::memset(FCharMask, 0, sizeof(FCharMask));
}

uint32_t Model::CreateChild(uint32_t ctx, uint32_t state, const StateValue& first) {
  const uint32_t child = FAlloc.AllocContext();
  if (child != 0) {
    SetNumStats(child, 1);
    StoreState(OneState(child), first);
    SetSuffix(child, ctx);
    SetSuccessor(state, child);
  }
  return child;
}

// Builds the missing contexts between the found state's context and the context its raw
// successor (a position in the text area) stands for.
uint32_t Model::CreateSuccessors(bool skip, uint32_t p1) {
  uint32_t pc = FMinContext;
  const uint32_t up_branch = Successor(FFoundState);
  const uint8_t symbol = Symbol(FFoundState);
  uint32_t ps[kMaxOrderLimit];
  int n = 0;
  if (!skip) ps[n++] = FFoundState;
  if (skip || Suffix(pc) != 0) {
    bool use_p1 = p1 != 0;
    do {
      pc = Suffix(pc);
      uint32_t p;
      if (use_p1) {
        p = p1;
        use_p1 = false;
      } else if (NumStats(pc) != 1) {
        p = Stats(pc);
        while (Symbol(p) != symbol) p += kStateSize;
      } else {
        p = OneState(pc);
      }
      if (Successor(p) != up_branch) {
        pc = Successor(p);
        break;
      }
      assert(n < kMaxOrderLimit);
      ps[n++] = p;
    } while (Suffix(pc) != 0);
  }
  if (n == 0) return pc;

  StateValue up;
  up.Symbol = FHeap[up_branch];
  up.Successor = up_branch + 1;
  if (NumStats(pc) != 1) {
    uint32_t p = Stats(pc);
    while (Symbol(p) != up.Symbol) p += kStateSize;
    const uint32_t cf = Freq(p) - 1u;
    const uint32_t s0 = SummFreq(pc) - NumStats(pc) - cf;
    up.Freq = static_cast<uint8_t>(
        1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.Freq = Freq(OneState(pc));
  }
  do {
    pc = CreateChild(pc, ps[--n], up);
    if (pc == 0) return 0;
  } while (n != 0);
  return pc;
}

void Model::UpdateModel() {
  const StateValue fs = LoadState(FFoundState);
  uint32_t fs_successor = fs.Successor;
  uint32_t p = 0;
  uint32_t pc = Suffix(FMinContext);
  // The symbol also gains in the next shorter context.
  if (fs.Freq < kMaxFreq / 4 && pc != 0) {
    if (NumStats(pc) != 1) {
      p = Stats(pc);
      if (Symbol(p) != fs.Symbol) {
        do {
          p += kStateSize;
        } while (Symbol(p) != fs.Symbol);
        if (Freq(p) >= Freq(p - kStateSize)) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
      }
      if (Freq(p) < kMaxFreq - 9) {
        SetFreq(p, Freq(p) + 2u);
        SetSummFreq(pc, SummFreq(pc) + 2u);
      }
    } else {
      p = OneState(pc);
      SetFreq(p, Freq(p) + (Freq(p) < 32));
    }
  }

  if (FOrderFall == 0) {
    FMinContext = FMaxContext = CreateSuccessors(true, p);
    SetSuccessor(FFoundState, FMinContext);
    if (FMinContext == 0) goto restart;
    return;
  }

  {
    FHeap[FAlloc.Text++] = fs.Symbol;
    uint32_t successor = FAlloc.Text;
    if (FAlloc.Text >= FAlloc.UnitsStart) goto restart;
    if (fs_successor != 0) {
      if (fs_successor <= FAlloc.Text) {
        fs_successor = CreateSuccessors(false, p);
        if (fs_successor == 0) goto restart;
      }
      if (--FOrderFall == 0) {
        successor = fs_successor;
        FAlloc.Text -= (FMaxContext != FMinContext);
      }
    } else {
      SetSuccessor(FFoundState, successor);
      fs_successor = FMinContext;
    }

    // Add the symbol to every context between the longest one and the one it was found in.
    const uint32_t ns = NumStats(FMinContext);
    const uint32_t s0 = SummFreq(FMinContext) - ns - (fs.Freq - 1u);
    for (pc = FMaxContext; pc != FMinContext; pc = Suffix(pc)) {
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
        p = FAlloc.AllocUnits(1);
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
      p = Stats(pc) + ns1 * kStateSize;
      StoreState(p, {fs.Symbol, static_cast<uint8_t>(cf), successor});
      SetNumStats(pc, ++ns1);
    }
    FMaxContext = FMinContext = fs_successor;
    return;
  }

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
  FRunLength = FInitRL;
}

Model::See2Context* Model::MakeEscFreq2(int diff) {
  const uint32_t ctx = FMinContext;
  const int ns = NumStats(ctx);
  if (ns != 256) {
    See2Context* see = &FSee2Cont[FNS2Indx[diff - 1]][(diff < NumStats(Suffix(ctx)) - ns) +
                                                      2 * (SummFreq(ctx) < 11 * ns) +
                                                      4 * (FNumMasked > diff) + FHiBitsFlag];
    FScale = see->GetMean();
    return see;
  }
  FScale = 1;
  return &FDummySee2Cont;
}

uint16_t& Model::BinSummFor(uint32_t state) {
  FHiBitsFlag = FHB2Flag[Symbol(FFoundState)];
  return FBinSumm[Freq(state) - 1][FPrevSuccess + FNS2BSIndx[NumStats(Suffix(FMinContext)) - 1] +
                                   FHiBitsFlag + 2 * FHB2Flag[Symbol(state)] +
                                   ((FRunLength >> 26) & 0x20)];
}

void Model::NextContext() {
  if (FOrderFall == 0 && Successor(FFoundState) > FAlloc.Text) {
    FMinContext = FMaxContext = Successor(FFoundState);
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
  ++FRunLength;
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
    FRunLength += FPrevSuccess;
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
      FHiBitsFlag = FHB2Flag[Symbol(FFoundState)];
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
    FRunLength += FPrevSuccess;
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
      FHiBitsFlag = FHB2Flag[Symbol(FFoundState)];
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
