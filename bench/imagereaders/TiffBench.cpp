// Decoding speed of the TIFF reader: an A4 page at 300 dots per inch (2480 x 3508) of text-like
// content, 1-bit and 8-bit, LZW and PackBits, from memory into the bitmap; beside it in the same
// run libtiff decoding the same files into a buffer; a file of many strips sharing one packed
// block. Then each decoder alone, in MB/s of output.
#include "ImageDecoders.h"
#include "ImageReaders.h"
#include "Streams.h"
#include "TiffWriter.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <map>
#include <random>

namespace {

// 2480 x 3508 = 8,699,840 pixels, and so 8,699,840 bytes at 8 bits.
constexpr uint32_t kWidth = 2480, kHeight = 3508;

/// A page of text lines: glyph-sized strokes on white, with grey edges in the 8-bit form.
std::vector<uint8_t> Page8() {
    // Starts all white (255). Text lines come every 50 rows from row 200; words are 3 to 11
    // characters, 22 pixels apart, with 25 more after each word; each character has one to three
    // strokes, 3 to 6 wide and 12 to 29 tall. Seed 42 makes the page the same on every run.
    std::vector<uint8_t> page(size_t(kWidth) * kHeight, 255);
    std::mt19937 rng(42);
    for (uint32_t top = 200; top + 40 < kHeight - 200; top += 50) {
        uint32_t x = 200;
        // Strokes stay on the page. A word starts before x 2230, so its last character is at most
        // 2229 + 10 x 22 = 2449, and 15 of offset plus 6 of width end before 2480. Rows end by top
        // + 37, above the bottom limit.
        while (x < kWidth - 250) {
            const uint32_t word = 3 + rng() % 9;
            for (uint32_t c = 0; c < word; ++c, x += 22) {
                const uint32_t strokes = 1 + rng() % 3;
                for (uint32_t s = 0; s < strokes; ++s) {
                    const uint32_t sx = x + rng() % 16, sy = top + rng() % 10, w = 3 + rng() % 4, h = 12 + rng() % 18;
                    for (uint32_t y = sy; y < sy + h; ++y)
                        for (uint32_t xx = sx; xx < sx + w; ++xx)
                            page[size_t(y) * kWidth + xx] = (xx == sx || xx == sx + w - 1) ? 128 : 0;
                }
            }
            x += 25;
        }
    }
    return page;
}

std::vector<uint8_t> Page1(const std::vector<uint8_t>& grey) {
    // Bytes per 1-bit row, rounded up: (2480 + 7) / 8 = 310.
    const size_t line = (kWidth + 7) / 8;
    std::vector<uint8_t> bits(line * kHeight, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (grey[size_t(y) * kWidth + x] < 160) bits[y * line + x / 8] |= uint8_t(0x80 >> (x & 7));
    return bits;
}

/// The four files, made once: key (bits, compression).
const std::vector<uint8_t>& File(int bits, uint16_t compression) {
    // Cache of the made files, where an empty vector marks a key not yet made. Map entries stay
    // put after inserts, so the references handed out remain valid until exit.
    static std::map<std::pair<int, uint16_t>, std::vector<uint8_t>> files;
    auto& f = files[{bits, compression}];
    if (f.empty()) {
        // The grey page is made once and shared by all four files.
        static const std::vector<uint8_t> grey = Page8();
        tiffwriter::Image im;
        im.Width = kWidth;
        im.Height = kHeight;
        im.Bits = {uint16_t(bits)};
        im.Photometric = bits == 1 ? 0 : 1;
        im.Compression = compression;
        im.Pixels = bits == 1 ? Page1(grey) : grey;
        if (bits == 1)
            for (uint8_t& b : im.Pixels) b = uint8_t(~b);    // white is zero
        // Integer division, so a strip never holds more rows than fit in 8192 bytes.
        im.RowsPerStrip = 8192 / tiffwriter::LineBytes(im);  // strips of about 8 KB
        f = tiffwriter::Write(im);
    }
    return f;
}

// Times a full load of the file from memory, header parsing and allocation included; file_KB
// reports the file's size.
void Ours(benchmark::State& state, int bits, uint16_t compression) {
    const std::vector<uint8_t>& file = File(bits, compression);
    TMemoryStream stream(file);
    for (auto _ : state) {
        stream.SetPosition(0);
        TTIFFGraphic g;
        g.LoadFromStream(stream);
        benchmark::DoNotOptimize(g.ScanLine(kHeight - 1));
    }
    state.counters["file_KB"] = double(file.size()) / 1024;
}

/// Strips that share their bytes: one-row PackBits strips of 8 pixels that all point at one packed
/// block of 1 MB. Each strip reads only what its row can use, so the work grows with the strips.
void SharedStrips(benchmark::State& state) {
    tiffwriter::Image im;
    im.Width = 8;
    // The benchmark argument sets the row count, and so the strip count, at one row per strip:
    // 120000 or 240000.
    im.Height = uint32_t(state.range(0));
    im.RowsPerStrip = 1;
    im.Compression = tiffwriter::kPackBits;
    // 1 MB of random bytes, which PackBits cannot shrink much, so the shared block stays large.
    std::vector<uint8_t> plain(size_t(1) << 20);
    std::mt19937 rng(7);
    for (uint8_t& b : plain) b = uint8_t(rng());
    im.SharedStrip = tiffwriter::EncodePackBits(plain);
    const std::vector<uint8_t> file = tiffwriter::Write(im);
    TMemoryStream stream(file);
    for (auto _ : state) {
        stream.SetPosition(0);
        TTIFFGraphic g;
        g.LoadFromStream(stream);
        benchmark::DoNotOptimize(g.ScanLine(int(im.Height) - 1));
    }
    state.counters["file_KB"] = double(file.size()) / 1024;
}

struct MemoryFile {
    // The file libtiff reads, plus the read position. The callbacks below get this struct back as
    // their handle.
    const std::vector<uint8_t>* Data;
    toff_t Pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemoryFile*>(h);
    // Bytes left after the position, or 0 once it is at or past the end, so a read there copies
    // nothing and returns 0.
    const toff_t avail = m->Pos < m->Data->size() ? m->Data->size() - m->Pos : 0;
    const tsize_t k = tsize_t(std::min<toff_t>(toff_t(n), avail));
    std::memcpy(buf, m->Data->data() + m->Pos, size_t(k));
    m->Pos += toff_t(k);
    return k;
}
// Writes are refused by returning 0 bytes; the file is opened only for reading.
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    if (whence == SEEK_SET) m->Pos = off;
    else if (whence == SEEK_CUR) m->Pos += off;
    else m->Pos = m->Data->size() + off;
    return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->Data->size(); }
// Reports no mapping. The "m" in the open mode already tells libtiff not to map the file, so all
// reads go through MemRead.
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void Libtiff(benchmark::State& state, int bits, uint16_t compression) {
    const std::vector<uint8_t>& file = File(bits, compression);
    // A null handler keeps libtiff's warnings from being printed during timing.
    TIFFSetWarningHandler(nullptr);
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        // A fresh position each round. Opening parses the header inside the timed loop, as the
        // TTIFFGraphic load does.
        MemoryFile m{&file};
        TIFF* tif = TIFFClientOpen("page", "rm", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
        const tmsize_t stripSize = TIFFStripSize(tif);
        const uint32_t strips = TIFFNumberOfStrips(tif);
        // Room for every strip at full size. Resizing to the same size keeps the allocation, so
        // only the first round allocates.
        buffer.resize(size_t(stripSize) * strips);
        // A size of -1 asks for each whole strip.
        for (uint32_t s = 0; s < strips; ++s) TIFFReadEncodedStrip(tif, s, buffer.data() + size_t(s) * stripSize, -1);
        TIFFClose(tif);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// ---- Decoders alone ----

/// Text-like bytes: the 8-bit page's rows.
const std::vector<uint8_t>& Plain() {
    static const std::vector<uint8_t> page = Page8();
    return page;
}

template <class Encode>
void Decoder(benchmark::State& state, TDecoder& decoder, Encode encode) {
    const std::vector<uint8_t>& plain = Plain();
    // Encoded once before timing, so only decoding into the preallocated output is measured.
    const std::vector<uint8_t> packed = encode(plain);
    std::vector<uint8_t> out(plain.size());
    for (auto _ : state) {
        // A fresh pointer each round, so every decode starts at the first packed byte.
        const uint8_t* p = packed.data();
        benchmark::DoNotOptimize(decoder.Decode(p, out.data(), packed.size(), out.size()));
    }
    // Checked once after timing: the last decode must rebuild the page exactly, or the result is
    // marked as an error.
    if (out != plain) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

// Splits the bytes into runs and literals for the run-length formats below. Three or more equal
// bytes (up to maxRun) make a run; otherwise a literal grows until the next place where three
// equal bytes begin, or until maxLiteral. For A A B B B, the run at A is only 2, so the literal
// stops at B B B and gives A A, followed by a run of three B.
std::vector<uint8_t> RunsOf(const std::vector<uint8_t>& plain, size_t maxRun,
                            const std::function<void(std::vector<uint8_t>&, uint8_t, size_t)>& run,
                            const std::function<void(std::vector<uint8_t>&, const uint8_t*, size_t)>& literal,
                            size_t maxLiteral) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < plain.size()) {
        size_t r = 1;
        while (i + r < plain.size() && r < maxRun && plain[i + r] == plain[i]) ++r;
        if (r >= 3) {
            run(out, plain[i], r);
            i += r;
            continue;
        }
        // The literal always has at least one byte: if three equal bytes started at i, r would
        // have reached 3 (with maxRun of 3 or more), so the loop always advances.
        size_t l = 0;
        while (i + l < plain.size() && l < maxLiteral &&
               !(i + l + 2 < plain.size() && plain[i + l] == plain[i + l + 1] && plain[i + l] == plain[i + l + 2]))
            ++l;
        literal(out, plain.data() + i, l);
        i += l;
    }
    return out;
}

void BM_LZW(benchmark::State& s) {
    TTIFFLZW d;
    Decoder(s, d, tiffwriter::EncodeTIFFLZW);
}
void BM_PackBits(benchmark::State& s) {
    TPackbitsRLE d;
    Decoder(s, d, tiffwriter::EncodePackBits);
}
void BM_GIFLZW(benchmark::State& s) {
    TGIFLZW d(8);
    Decoder(s, d, [](const std::vector<uint8_t>& p) { return tiffwriter::EncodeGIFLZW(p, 8); });
}
void BM_PCX(benchmark::State& s) {
    TPCXRLE d;
    Decoder(s, d, [](const std::vector<uint8_t>& p) {
        return RunsOf(
            p, 63,
            [](auto& o, uint8_t v, size_t n) {
                // A count of up to 63 fits in the six low bits beside the two top bits.
                o.push_back(uint8_t(0xC0 | n));
                o.push_back(v);
            },
            [](auto& o, const uint8_t* b, size_t n) {
                for (size_t i = 0; i < n; ++i) {
                    // A literal byte of 192 or more would read as a run header, so each one goes
                    // out as a run of one (0xC1).
                    if (b[i] >= 192) o.push_back(0xC1);
                    o.push_back(b[i]);
                }
            },
            1 << 30);
    });
}
void BM_SGI(benchmark::State& s) {
    TSGIRLE d(1);
    Decoder(s, d, [](const std::vector<uint8_t>& p) {
        return RunsOf(
            p, 127,
            [](auto& o, uint8_t v, size_t n) {
                // Runs are a count byte of 3 to 127, then the value; literals are 0x80 plus the
                // count, then the bytes.
                o.push_back(uint8_t(n));
                o.push_back(v);
            },
            [](auto& o, const uint8_t* b, size_t n) {
                o.push_back(uint8_t(0x80 | n));
                o.insert(o.end(), b, b + n);
            },
            127);
    });
}
void BM_RLA(benchmark::State& s) {
    TRLADecoder d;
    Decoder(s, d, [](const std::vector<uint8_t>& p) {
        return RunsOf(
            p, 128,
            [](auto& o, uint8_t v, size_t n) {
                // Runs store their length less one, so 128 becomes 127; literals store minus their
                // length as a byte, so 5 becomes 0xFB.
                o.push_back(uint8_t(n - 1));
                o.push_back(v);
            },
            [](auto& o, const uint8_t* b, size_t n) {
                o.push_back(uint8_t(-int(n)));
                o.insert(o.end(), b, b + n);
            },
            128);
    });
}
void BM_CUT(benchmark::State& s) {
    TCUTRLE d;
    Decoder(s, d, [](const std::vector<uint8_t>& p) {
        auto body = RunsOf(
            p, 127,
            [](auto& o, uint8_t v, size_t n) {
                // Runs set the top bit over the count (a run of 5 is 0x85), while literals store
                // the plain count: the reverse of the SGI form above.
                o.push_back(uint8_t(0x80 | n));
                o.push_back(v);
            },
            [](auto& o, const uint8_t* b, size_t n) {
                o.push_back(uint8_t(n));
                o.insert(o.end(), b, b + n);
            },
            127);
        body.insert(body.begin(), {0, 0});
        return body;
    });
}
void BM_Targa(benchmark::State& state) {
    const std::vector<uint8_t>& plain = Plain();
    // Room for the worst case: each literal packet of up to 128 bytes adds one header byte. So
    // 8,699,840 bytes need at most 67,967 more, plus 16 spare; the buffer is then resized to the
    // encoded length.
    std::vector<uint8_t> packed(plain.size() + plain.size() / 128 + 16);
    packed.resize(EncodeTargaRLE(plain.data(), packed.data(), plain.size(), 1));
    std::vector<uint8_t> out(plain.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTargaRLE(packed.data(), packed.size(), out.data(), out.size(), 8));
    if (out != plain) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

}  // namespace

// Each file is timed in our reader and in libtiff, side by side in one run.
BENCHMARK_CAPTURE(Ours, A4_1bit_LZW, 1, tiffwriter::kLZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, A4_1bit_LZW, 1, tiffwriter::kLZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, A4_1bit_PackBits, 1, tiffwriter::kPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, A4_1bit_PackBits, 1, tiffwriter::kPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, A4_8bit_LZW, 8, tiffwriter::kLZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, A4_8bit_LZW, 8, tiffwriter::kLZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, A4_8bit_PackBits, 8, tiffwriter::kPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, A4_8bit_PackBits, 8, tiffwriter::kPackBits)->Unit(benchmark::kMillisecond);
// The two counts differ by a factor of two, so the times show how the cost follows the strip
// count.
BENCHMARK(SharedStrips)->Arg(120000)->Arg(240000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFLZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SGI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RLA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CUT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Targa)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
