/*
 * Fixture base that empties the global rule matrix before and after each test and runs the parser
 * on a list of words.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Parse/Parse.h"

// Every test declares its own rules into a fresh rule matrix.
class ParseTest : public testing::Test {
  protected:
    void SetUp() override { Parse::ruleMatrix.Clear(); }
    void TearDown() override { Parse::ruleMatrix.Clear(); }

    int parse(std::vector<std::string> words) {
        words.insert(words.begin(), "prog");
        // argv_ points into store_, so store_ must be complete before the pointers are taken. Both
        // are members so that text arguments remain valid after parse() returns, until the next
        // call.
        store_ = words;
        argv_.clear();
        for (auto& w : store_) argv_.push_back(&w[0]);
        return Parse::ParseCmdLine(static_cast<int>(argv_.size()), argv_.data());
    }

  private:
    std::vector<std::string> store_;
    std::vector<char*> argv_;
};
