// Build-time generator of a stand-in firmware image: a deterministic Motorola S-record
// text of the package's form, for each image that the build is not given.
//
//   srec_standin <index> <identifier> <output file>
//
// Generations 1 and 3 get an S0 header, S3 data records and an S7 end record; generations
// 4 and 5 get S0, S2 and S8. Lines end in CR LF and none is longer than 214 characters;
// the first data record has that longest length. The size depends on the index: index 0
// is the smallest image of the package, index 21 the largest, the others lie between.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t IMAGE_SIZE_MIN = 423598;
constexpr uint32_t IMAGE_SIZE_MAX = 1486604;
constexpr int INDEX_LAST = 21;
constexpr size_t RECORD_LINE_MAX = 214;          // characters without CR LF
constexpr uint32_t LOAD_ADDRESS = 0x00010000;

struct RecordForm {
    char dataType;      // '3' or '2'
    char endType;       // '7' or '8'
    int addressBytes;   // 4 or 3
};

void AppendHex(std::string& out, uint32_t value, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = bytes - 1; i >= 0; --i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
}

// Appends one record with its count and checksum, ending in CR LF.
void AppendRecord(std::string& out, char type, uint32_t address, int addressBytes,
                  const uint8_t* data, size_t length)
{
    const uint32_t count = static_cast<uint32_t>(addressBytes + length + 1);
    uint32_t sum = count;
    for (int i = 0; i < addressBytes; ++i) sum += (address >> (8 * i)) & 0xFF;
    for (size_t i = 0; i < length; ++i) sum += data[i];
    out += 'S';
    out += type;
    AppendHex(out, count, 1);
    AppendHex(out, address, addressBytes);
    for (size_t i = 0; i < length; ++i) AppendHex(out, data[i], 1);
    AppendHex(out, ~sum & 0xFF, 1);
    out += "\r\n";
}

// Characters of a record line with this many data bytes, CR LF included.
size_t LineLength(int addressBytes, size_t dataBytes)
{
    return 2 + 2 + 2 * addressBytes + 2 * dataBytes + 2 + 2;
}

uint32_t TargetSize(int index)
{
    if (index <= 0) return IMAGE_SIZE_MIN;
    if (index >= INDEX_LAST) return IMAGE_SIZE_MAX;
    const uint32_t span = IMAGE_SIZE_MAX - IMAGE_SIZE_MIN;
    const uint32_t offset = static_cast<uint32_t>((static_cast<uint64_t>(index) * 2654435761u) % span);
    return (IMAGE_SIZE_MIN + offset) & ~1u;  // every line has an even length, so the size is even
}

class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 1) {}
    uint8_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return static_cast<uint8_t>(m_state);
    }

private:
    uint32_t m_state;
};

std::string BuildImage(int index, const std::string& identifier)
{
    const bool wideAddress = identifier.size() > 2 && (identifier[2] == '1' || identifier[2] == '3');
    const RecordForm form = wideAddress ? RecordForm{'3', '7', 4} : RecordForm{'2', '8', 3};
    const size_t longest = (RECORD_LINE_MAX - (2 + 2 + 2 * form.addressBytes + 2)) / 2;
    static const size_t usual[] = {16, 32, 64};
    const size_t regular = usual[index % 3];

    std::string text;
    AppendRecord(text, '0', 0, 2, reinterpret_cast<const uint8_t*>(identifier.data()), identifier.size());
    const size_t endLength = LineLength(form.addressBytes, 0);

    // Data record lengths: the longest first, then regular ones, and a last one that
    // makes the image exactly the target size.
    std::vector<size_t> lengths{longest};
    const size_t target = TargetSize(index);
    size_t budget = target - text.size() - endLength - LineLength(form.addressBytes, longest);
    const size_t regularLine = LineLength(form.addressBytes, regular);
    const size_t shortestLine = LineLength(form.addressBytes, 1);
    size_t full = budget / regularLine;
    size_t rest = budget - full * regularLine;
    if (rest != 0 && rest < shortestLine) {
        --full;
        rest += regularLine;
    }
    lengths.insert(lengths.end(), full, regular);
    if (rest != 0) lengths.push_back((rest - LineLength(form.addressBytes, 0)) / 2);

    Noise noise(0x9E3779B9u * static_cast<uint32_t>(index + 1));
    std::vector<uint8_t> data;
    uint32_t address = LOAD_ADDRESS;
    for (size_t length : lengths) {
        data.resize(length);
        for (auto& b : data) b = noise.Next();
        AppendRecord(text, form.dataType, address, form.addressBytes, data.data(), data.size());
        address += static_cast<uint32_t>(length);
    }
    AppendRecord(text, form.endType, LOAD_ADDRESS, form.addressBytes, nullptr, 0);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <index> <identifier> <output file>\n", argv[0]);
        return 2;
    }
    const int index = std::atoi(argv[1]);
    const std::string image = BuildImage(index, argv[2]);
    if (image.size() < IMAGE_SIZE_MIN || image.size() > IMAGE_SIZE_MAX) {
        std::fprintf(stderr, "%s: image %d would have %zu bytes\n", argv[0], index, image.size());
        return 1;
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
