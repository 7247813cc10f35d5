#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Layout/FlowDocument/LayoutException.h"

// Runs `stmt` and expects a LayoutAssertException whose condition text is
// `text`.
#define EXPECT_LAYOUT_ASSERT(stmt, text)                                          \
  do {                                                                           \
    bool thrown_ = false;                                                        \
    try {                                                                        \
      stmt;                                                                      \
    } catch (const ::kyv::Layout::LayoutAssertException& e) {                    \
      thrown_ = true;                                                            \
      EXPECT_EQ(std::string(e.GetMessage()), std::string(text));                 \
      EXPECT_STREQ(e.GetTypeName(), "LayoutException");                          \
    }                                                                            \
    EXPECT_TRUE(thrown_) << "expected the assertion " << (text);                 \
  } while (0)
