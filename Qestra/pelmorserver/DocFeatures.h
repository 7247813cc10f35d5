#pragma once
#include <cstdint>

#include "Qestra/global/Ezxml.h"

// The document feature words, set from named switches of a command.
namespace kyv::Qestra {

// A feature is set when any bit of its mask is set in the word; its switch
// is the label without blanks.
struct FeatureEntry {
  const char* label;
  uint32_t mask;
};

uint32_t applyFeatureTable(uint32_t word, const FeatureEntry* table, ezxml_t command);
const FeatureEntry* docFeatureTable();
const FeatureEntry* docFeatureTable2();

}  // namespace kyv::Qestra
