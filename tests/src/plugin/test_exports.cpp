// The library a host loads must show it nothing but the two entry points, unmangled, and must
// run on a machine that has only the C++ runtime and the C library. The file is read as ELF
// whatever machine it was built for, so a cross build (ARM64) is checked by the same tests.

// Apple's Mach-O files have no <elf.h>; their exports are checked with nm by the hosted CI.
#if __has_include(<elf.h>)
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct DynamicSection {
    std::vector<std::string> definedSymbols;  // global or weak, defined in the library
    std::vector<unsigned char> definedTypes;  // STT_* of each, same order
    std::vector<std::string> needed;
    unsigned machine = EM_NONE;  // e_machine: EM_X86_64, EM_AARCH64, ...
};

// Reads the dynamic symbol table and the DT_NEEDED entries of a 64-bit ELF file.
bool readDynamicSection(const std::string& path, DynamicSection& out, std::string& error) {
    auto fail = [&](const char* why) {
        error = why;
        return false;
    };
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf64_Ehdr)) return fail("not an ELF file");
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return fail("not a 64-bit ELF file");
    out.machine = header.e_machine;
    if (header.e_shoff + std::size_t(header.e_shnum) * sizeof(Elf64_Shdr) > bytes.size())
        return fail("section headers out of range");

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    auto stringAt = [&](const Elf64_Shdr& table, std::size_t offset) -> std::string {
        const std::size_t at = table.sh_offset + offset;
        if (at >= bytes.size()) return "?";
        return std::string(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
    };

    bool sawDynsym = false;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNSYM) {
            sawDynsym = true;
            const std::size_t count = section.sh_size / sizeof(Elf64_Sym);
            for (std::size_t i = 0; i < count; ++i) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, bytes.data() + section.sh_offset + i * sizeof symbol, sizeof symbol);
                const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
                if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
                if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT &&
                    ELF64_ST_VISIBILITY(symbol.st_other) != STV_PROTECTED)
                    continue;
                out.definedSymbols.push_back(stringAt(strings, symbol.st_name));
                out.definedTypes.push_back(ELF64_ST_TYPE(symbol.st_info));
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            const std::size_t count = section.sh_size / sizeof(Elf64_Dyn);
            for (std::size_t i = 0; i < count; ++i) {
                Elf64_Dyn entry;
                std::memcpy(&entry, bytes.data() + section.sh_offset + i * sizeof entry, sizeof entry);
                if (entry.d_tag == DT_NEEDED) out.needed.push_back(stringAt(strings, entry.d_un.d_val));
            }
        }
    }
    if (!sawDynsym) return fail("no dynamic symbol table");
    return true;
}

class PluginFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(readDynamicSection(ZORVI_PLUGIN_PATH, dynamic, error)) << ZORVI_PLUGIN_PATH << ": " << error;
    }
    DynamicSection dynamic;
};

TEST_F(PluginFile, ExportsExactlyTheTwoEntryPointsAsUnmangledFunctions) {
    std::set<std::string> exported(dynamic.definedSymbols.begin(), dynamic.definedSymbols.end());
    EXPECT_EQ(exported, (std::set<std::string>{"sbPlugInFactory2", "sbPlugInName2"}));
    for (std::size_t i = 0; i < dynamic.definedSymbols.size(); ++i)
        EXPECT_EQ(dynamic.definedTypes[i], STT_FUNC) << dynamic.definedSymbols[i] << " is not a function";
}

#ifdef ZORVI_PLUGIN_MACHINE
TEST_F(PluginFile, IsBuiltForTheTargetMachine) {
    // A cross build that quietly fell back to the build machine's compiler would pass the rest.
    EXPECT_EQ(dynamic.machine, unsigned(ZORVI_PLUGIN_MACHINE));
}
#endif

TEST_F(PluginFile, NeedsNothingButTheCppRuntimeAndTheCLibrary) {
    // Either C++ runtime a Linux build may use: GNU's (libstdc++ with libgcc_s), or LLVM's
    // (libc++ with libc++abi and libunwind), then the maths and C libraries, and the C library's
    // dynamic loader, which on ARM64 holds the stack protector's guard value.
    const std::vector<std::string> allowed = {"libstdc++.so.", "libgcc_s.so.", "libc++.so.", "libc++abi.so.",
                                              "libunwind.so.", "libm.so.",     "libc.so.",   "ld-linux"};
    EXPECT_FALSE(dynamic.needed.empty());
    for (const std::string& library : dynamic.needed) {
        const bool known = std::any_of(allowed.begin(), allowed.end(),
                                       [&](const std::string& prefix) { return library.rfind(prefix, 0) == 0; });
        EXPECT_TRUE(known) << "the plug-in needs " << library;
    }
}

}  // namespace

#endif  // __has_include(<elf.h>)
