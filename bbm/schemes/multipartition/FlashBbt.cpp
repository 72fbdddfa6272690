#include "bbm/schemes/multipartition/FlashBbt.h"

#include <cstring>

const unsigned char FLASH_BBT::m_saBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};
const char FLASH_BBT::m_sTableMagic[2][kMagicBytes + 1] = {"Bbt0", "1tbB"};

void FLASH_BBT::Clear(unsigned char* table, std::size_t table_bytes) { std::memset(table, 0xFF, table_bytes); }

void FLASH_BBT::MarkBad(unsigned char* table, std::size_t table_bytes, uint32_t block) {
    if ((block >> 2) >= table_bytes) return;
    table[block >> 2] = static_cast<unsigned char>(table[block >> 2] & m_saBBMark[block & 3]);
}
