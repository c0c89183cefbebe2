/*
 * Tests prompting with a fake console that replays input in the given chunks and records all
 * output, so prompts, rejection messages and read counts can be checked. Each test builds its own
 * reader over the fake. Ask fixes the prompt to "? " and uses NonemptyValidator by default.
 */
#include "cli/prompt.h"

#include <gtest/gtest.h>

namespace prompt {
namespace {

// Input arrives in the chunks given, as from a pipe or a terminal.
class FakeConsole : public Console {
 public:
  explicit FakeConsole(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  base::ErrorOr<size_t> Read(char* buf, size_t size) override {
    ++reads;
    // Once every chunk is used up, each read reports end of input with 0.
    if (next_ == chunks_.size()) return size_t{0};
    std::string& c = chunks_[next_];
    // A chunk larger than the buffer is handed out in pieces over several reads.
    size_t n = std::min(size, c.size());
    std::copy_n(c.data(), n, buf);
    c.erase(0, n);
    if (c.empty()) ++next_;
    return n;
  }
  void Write(std::string_view text) override { out.append(text); }
  std::string out;
  int reads = 0;

 private:
  std::vector<std::string> chunks_;
  size_t next_ = 0;
};

base::ErrorOr<std::string> Ask(FakeConsole& c, LineReader& r, std::vector<Validator> v = {NonemptyValidator}) {
  return Read("? ", v, r, c);
}

TEST(Prompt, TrimsAndAccepts) {
  // The trailing \r is trimmed along with the spaces.
  FakeConsole c({"  s3://bucket/prefix\r\n"});
  LineReader r(c);
  auto got = Ask(c, r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "s3://bucket/prefix");
  EXPECT_EQ(c.out, "? ");
}

TEST(Prompt, BlankAnswersAskAgain) {
  FakeConsole c({"\n", "   \t\n", "topic\n"});
  LineReader r(c);
  auto got = Ask(c, r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "topic");
  EXPECT_EQ(c.out,
            "? input is blank, please try again\n? input is blank, please try again\n? ");
}

TEST(Prompt, NoValidatorsAcceptsEmpty) {
  FakeConsole c({" \n"});
  LineReader r(c);
  auto got = Ask(c, r, {});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "");
}

TEST(Prompt, FirstRejectionOnly) {
  int second_calls = 0;
  std::vector<Validator> v{[](std::string_view s) { return s == "bad" ? base::Error("first says no") : base::Error(); },
                           [&](std::string_view) {
                             ++second_calls;
                             return base::Error("second says no");
                           }};
  FakeConsole c({"bad\n"});
  LineReader r(c);
  auto got = Ask(c, r, v);
  EXPECT_EQ(second_calls, 0);
  // After the rejection the prompt repeats, input has ended, and that error ends the loop.
  EXPECT_EQ(c.out, "? first says no\n? read string failed: EOF\n");
  EXPECT_FALSE(got.ok());
}

TEST(Prompt, PipedAnswersSurviveBetweenCalls) {
  // Both lines arrive in one read, so the second answer must come from the reader's buffer.
  FakeConsole c({"s3://b/p\ntopic\n"});  // one read delivers both answers
  LineReader r(c);
  EXPECT_EQ(*Ask(c, r), "s3://b/p");
  EXPECT_EQ(*Ask(c, r), "topic");
}

TEST(Prompt, EndOfInputStopsAsking) {
  FakeConsole c({});
  LineReader r(c);
  auto got = Ask(c, r);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "EOF");
  EXPECT_EQ(c.out, "? read string failed: EOF\n");
  // End of input is not retried, so there is one read only.
  EXPECT_EQ(c.reads, 1);

  FakeConsole last({"no newline"});
  LineReader r2(last);
  EXPECT_EQ(*Ask(last, r2), "no newline") << "a final unterminated line is still an answer";
}

}  // namespace
}  // namespace prompt
