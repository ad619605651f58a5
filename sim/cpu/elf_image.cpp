/*
 * Parses an ARM ELF executable held wholly in memory into load segments, plus name and address
 * tables that the lookups answer from. Segments are essential, so a bad header, a truncated or
 * out-of-range segment, or nothing to load makes loading fail. Sections and symbols are optional:
 * damage there only leaves names missing. Two maps index the symbols, one address per name and one
 * symbol per address, so aliases of an address share one entry.
 */
#include "cpu/elf_image.h"

#include <elf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

template <typename T>
bool get(const std::vector<uint8_t> &file, uint64_t off, T *out) {
    // Subtracting only after the first test keeps a huge offset from wrapping the sum; an offset
    // equal to the file size fails the second test.
    if (off > file.size() || file.size() - off < sizeof(T)) return false;
    std::memcpy(out, file.data() + off, sizeof(T));
    return true;
}

std::string cstr(const std::vector<uint8_t> &file, uint64_t table, uint64_t size, uint32_t index) {
    // An index outside the table gives an empty name, which the symbol loop skips; strnlen stops
    // an unterminated name at the table's end.
    if (index >= size || table + size > file.size()) return "";
    const char *s = reinterpret_cast<const char *>(file.data() + table + index);
    return std::string(s, strnlen(s, size_t(size - index)));
}

}  // namespace

bool ElfImage::load(const std::string &path, std::string *error) {
    path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf32_Ehdr eh;
    if (!get(file, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM || eh.e_type != ET_EXEC) {
        *error = path + " is not a 32-bit little-endian ARM executable";
        return false;
    }
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        Elf32_Phdr ph;
        if (!get(file, eh.e_phoff + uint64_t(i) * eh.e_phentsize, &ph)) {
            *error = path + ": truncated program headers";
            return false;
        }
        // A segment with no file bytes, such as zero-initialised data, occupies no flash.
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        if (uint64_t(ph.p_offset) + ph.p_filesz > file.size()) {
            *error = path + ": a segment lies beyond the end of the file";
            return false;
        }
        // The physical address is used because initialised data is stored in flash but linked to
        // run in SRAM. Only the file's bytes are kept, not the zero-filled tail up to p_memsz.
        segments_.push_back({ph.p_paddr, std::vector<uint8_t>(file.begin() + ph.p_offset,
                                                              file.begin() + ph.p_offset + ph.p_filesz)});
    }
    if (segments_.empty()) {
        *error = path + " has nothing to load";
        return false;
    }

    Elf32_Shdr names;
    const bool have_names = eh.e_shstrndx != SHN_UNDEF &&
                            get(file, eh.e_shoff + uint64_t(eh.e_shstrndx) * eh.e_shentsize, &names);
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        Elf32_Shdr sh;
        // Truncated section headers end the scan but not the load, as the segments are already
        // complete.
        if (!get(file, eh.e_shoff + uint64_t(i) * eh.e_shentsize, &sh)) break;
        if (have_names && (sh.sh_flags & SHF_ALLOC))
            sections_[cstr(file, names.sh_offset, names.sh_size, sh.sh_name)] = {sh.sh_addr, sh.sh_size};
        if (sh.sh_type != SHT_SYMTAB) continue;
        Elf32_Shdr strtab;
        if (!get(file, eh.e_shoff + uint64_t(sh.sh_link) * eh.e_shentsize, &strtab)) continue;
        for (uint64_t off = sh.sh_offset; off + sizeof(Elf32_Sym) <= uint64_t(sh.sh_offset) + sh.sh_size;
             off += sizeof(Elf32_Sym)) {
            Elf32_Sym sym;
            if (!get(file, off, &sym)) break;
            const unsigned type = ELF32_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE)) continue;
            std::string name = cstr(file, strtab.sh_offset, strtab.sh_size, sym.st_name);
            if (name.empty() || name[0] == '$') continue;  // mapping symbols ($t, $d)
            // Bit 0 of a function symbol marks Thumb code, so 0x1235 is stored as 0x1234, where
            // the instructions start.
            const uint32_t addr = type == STT_FUNC ? (sym.st_value & ~1u) : sym.st_value;
            // emplace keeps the first address when a name repeats, as static functions of
            // different sources can. It must copy the name, which is moved from below.
            by_name_.emplace(name, addr);
            auto it = by_addr_.find(addr);
            // Prefer a sized symbol at an address over a bare label.
            if (it == by_addr_.end() || (it->second.size == 0 && sym.st_size != 0))
                by_addr_[addr] = {std::move(name), sym.st_size};
        }
    }
    return true;
}

bool ElfImage::symbol(const std::string &name, uint32_t *addr) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return false;
    *addr = it->second;
    return true;
}

// The size comes from the symbol kept at the address, which may be an alias of the name asked for.
uint32_t ElfImage::symbol_size(const std::string &name) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return 0;
    auto at = by_addr_.find(it->second);
    return at == by_addr_.end() ? 0 : at->second.size;
}

std::string ElfImage::describe(uint32_t addr) const {
    // upper_bound finds the first symbol past addr, so the one before it is the nearest at or
    // below. With a symbol at 0x1000 of size 0x20, 0x101F gives "+0x1F" and 0x1020 gives "?".
    auto it = by_addr_.upper_bound(addr);
    if (it == by_addr_.begin()) return "?";
    --it;
    const uint32_t off = addr - it->first;
    // A label without a size names only what closely follows it.
    if (it->second.size ? off >= it->second.size : off >= 0x1000) return "?";
    char buf[24];
    std::snprintf(buf, sizeof buf, "+0x%X", off);
    return off ? it->second.name + buf : it->second.name;
}

bool ElfImage::section(const std::string &name, Section *out) const {
    auto it = sections_.find(name);
    if (it == sections_.end()) return false;
    *out = it->second;
    return true;
}

// The first segment in load order that holds the word wins. A result of 0 may also be a stored
// zero, so it does not prove the address absent.
uint32_t ElfImage::word(uint32_t addr) const {
    for (const Segment &s : segments_) {
        if (addr >= s.load_addr && addr - s.load_addr + 4 <= s.bytes.size()) {
            uint32_t w;
            // memcpy allows an address that is not word-aligned within the byte vector.
            std::memcpy(&w, s.bytes.data() + (addr - s.load_addr), 4);
            return w;
        }
    }
    return 0;
}
