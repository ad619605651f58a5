// Turns an image file into a seed for the FAT fuzz target: a flag byte, then
// (sector number, sector contents) records for the sectors that are not all
// zero. Usage: fat_seed IMAGE SEED [FLAGS]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s IMAGE SEED [FLAGS]\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (!in || !out) return 1;
    fputc(argc > 3 ? atoi(argv[3]) : 0, out);
    unsigned char s[512];
    for (uint32_t n = 0; fread(s, 1, 512, in) == 512; n++) {
        bool zero = true;
        for (unsigned char b : s) zero = zero && b == 0;
        if (zero) continue;
        const unsigned char lba[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        fwrite(lba, 1, 4, out);
        fwrite(s, 1, 512, out);
    }
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
