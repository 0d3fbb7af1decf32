// Table-file bytes through the opening of the database, the loading of every
// fund (the price builder) and the integrity check.  An input is a list of
// changes to the sound database, so that short inputs reach every field of
// the 11,096-byte header and the 33,279-byte records:
//   byte 0: bits 0-1 choose the file (qmf61.dat, qmf62.dat, qms61.dat),
//           bit 7 cuts the file to the length in the next 4 bytes (modulo
//           its size plus one);
//   then, to the end: a 4-byte offset (modulo the file's size), a length
//   byte and that many bytes written at the offset.
#include <cstdint>
#include <cstring>
#include <string>

#include "db/fund_database.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/testdb.h"

namespace {

const char* const kFiles[] = {"qm/qmf61.dat", "qm/qmf62.dat", "qm/qms61.dat", "qm/qmf61.dat"};

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::drive(fuzz::kDatabase);
    if (size == 0) return 0;
    const std::string file = kFiles[data[0] & 3];
    std::string bytes;
    {
        FILE* f = std::fopen(fuzz::host_path(file).c_str(), "rb");
        if (!f) return 0;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    size_t at = 1;
    if ((data[0] & 0x80) && size >= 5) {
        bytes.resize(u32(data + 1) % (bytes.size() + 1));
        at = 5;
    }
    while (at + 5 <= size && !bytes.empty()) {
        size_t offset = u32(data + at) % bytes.size();
        size_t n = data[at + 4];
        at += 5;
        for (size_t k = 0; k < n && at < size; ++k, ++at)
            if (offset + k < bytes.size()) bytes[offset + k] = static_cast<char>(data[at]);
    }
    fuzz::write_file(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    fuzz::run([] {
        if (fund_db.Open() != 0) return;
        for (int32_t i = 0; i < fund_db.symbol_count(); ++i) fund_db.LoadFund(i);
        std::string name = "vfinx";
        fund_db.FindSymbol(name);
        fund_db.Test();
    });
    fund_db.Close();
    fuzz::restore_drive();
    return 0;
}
