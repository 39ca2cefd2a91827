/*
 * Checks the line-based text that carries a process's timing results, in both directions. One test
 * encodes results that are hard to write down, decodes them and compares them field by field; the
 * other hands the decoder broken texts and expects the exact complaint for each. Together they pin
 * the order of the lines: a header, then for each implementation its scores, error, threads, role
 * and items, and a closing end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "timing/ProcessRuns.h"

namespace {

TEST(ProcessRuns, CarryEveryScoreExactlyAndAnyNameOrMessage)
{
    // 0.1 + 0.2 is 0.30000000000000004 and needs 17 significant digits to come back unchanged,
    // while 1e-300 would turn into 0 in a short fixed notation. The 3 that ends the first row is
    // its thread count.
    std::vector<TTimingResult> results{
        {0, "ScaleDownJVXPas10", '0', {0.1 + 0.2, 1e-300, 123456.789, 0}, {}, 3},
        // Texts that would end a line, split a word or read as an escape or as "no error".
        {1, "Odd name", 'C', {}, "line one\nline two %41 \xff\t"},
        {2, "-", '%', {7}, "-"},
        {3, std::string(kReadLimitName), '4', {0.25}, {}},
    };
    // The items of the workload each in rounds of their own, one of them ended by a refusal.
    results[0].ItemScores = {{0.1, 0.2}, {}, {1e-9}};
    // Runs parallel to ItemScores, with an empty text for no error: the second item has a message
    // and no scores, the other two have scores and no message.
    results[0].ItemErrors = {"", "SrcRow out of range", ""};
    results[1].Candidate = true;
    results[3].Role = TTimedRole::ReadLimit;
    results[3].ItemScores = {{0.5}, {0.6}, {0.7}};
    results[3].ItemErrors = {"", "", ""};
    const std::string text = EncodeProcessRuns(results);
    const std::vector<TTimingResult> back = DecodeProcessRuns(text);
    // Fatal on a mismatch, since the loop below indexes back by the positions of results.
    ASSERT_EQ(back.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].Index, results[i].Index);
        EXPECT_EQ(back[i].Name, results[i].Name);
        EXPECT_EQ(back[i].Tag, results[i].Tag);
        EXPECT_EQ(back[i].Scores, results[i].Scores);  // bit for bit, not to the nanosecond
        EXPECT_EQ(back[i].Error, results[i].Error);
        EXPECT_EQ(back[i].Threads, results[i].Threads);
        EXPECT_EQ(back[i].Role, results[i].Role);
        EXPECT_EQ(back[i].Candidate, results[i].Candidate);
        EXPECT_EQ(back[i].ItemScores, results[i].ItemScores);
        EXPECT_EQ(back[i].ItemErrors, results[i].ItemErrors);
    }
    // An empty list is a valid text too and must decode without an exception.
    EXPECT_EQ(DecodeProcessRuns(EncodeProcessRuns({})).size(), 0u);
}

TEST(ProcessRuns, RefuseWhatIsNotTheirProtocol)
{
    // A complete, valid text, so that the case that appends a line to it can fail for that
    // addition alone.
    const std::string good = EncodeProcessRuns({{0, "A", '0', {1, 2}, {}}});
    struct TCase {
        std::string text;
        // The complaint without its common prefix, which the comparison below puts in front.
        const char* message;
    };
    // The first fault met decides the message, so a case may leave out later lines: "scores 1 -1"
    // is refused for its score although no threads line follows. The first number after scores is
    // the count: "scores 3 1 2" lacks a third score, while "scores 1 1 2" has the 2 left over.
    // With "items 2" and a single item line, end stands where the second item belongs.
    const TCase cases[] = {
        {"", "no \"scaledown-process-runs 3\" line first"},
        {"{\"implementations\": []}\n", "no \"scaledown-process-runs 3\" line first"},
        {"scaledown-process-runs 1\nend\n", "no \"scaledown-process-runs 3\" line first"},
        {"scaledown-process-runs 3\n", "no \"end\" line"},
        {"scaledown-process-runs 3\nend", "the last line has no line feed"},
        {good + "more\n", "text after the \"end\" line"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 3 1 2\nerror -\nend\n",
         "a score that is not a number"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1 2\nerror -\nthreads 1\nend\n",
         "more scores than its count"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nend\n",
         "a line where \"threads\" belongs"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nthreads -1\nend\n",
         "a threads line that is not one count"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nthreads 1\nend\n",
         "a line where \"role\" belongs"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nthreads 1\nrole judge 0\nitems 0\nend\n",
         "a role line that is not ROLE CANDIDATE"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nthreads 1\nrole read%20limit 2\nitems "
         "0\nend\n",
         "a role line that is not ROLE CANDIDATE"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nthreads 1\nrole implementation 0\nitems "
         "2\nitem - 1 1\nend\n",
         "a line where \"item\" belongs"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 1\nerror -\nthreads 1\nrole implementation 0\nitems "
         "1\nitem - 2 1\nend\n",
         "a score that is not a number"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 -1\nerror -\nend\n",
         "a score that is not a finite time"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 1 nan\nerror -\nend\n",
         "a score that is not a finite time"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nerror -\nend\n", "a line where \"scores\" belongs"},
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 0\n", "it ends before the \"error\" line"},
        {"scaledown-process-runs 3\nimplementation 0 00 A\nscores 0\nerror -\nend\n",
         "a tag that is not one character"},
        {"scaledown-process-runs 3\nimplementation x 0 A\nscores 0\nerror -\nend\n", "an index that is not a number"},
        {"scaledown-process-runs 3\nimplementation 0 0 A%4\nscores 0\nerror -\nend\n",
         "a word that is not percent-encoded"},
        {"scaledown-process-runs 3\nimplementation 0 0 A%zz\nscores 0\nerror -\nend\n",
         "a word that is not percent-encoded"},
        {"scaledown-process-runs 3\nimplementation 0 0 A B\nscores 0\nerror -\nend\n",
         "an implementation line that is not INDEX TAG NAME"},
        {"scaledown-process-runs 3\nscores 0\nend\n", "a line where \"implementation\" or \"end\" belongs"},
        // A count far beyond what the line holds is refused without reserving for it.
        {"scaledown-process-runs 3\nimplementation 0 0 A\nscores 99999999999999 1\nerror -\nend\n",
         "a score that is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            DecodeProcessRuns(c.text);
            // Reached only when the decoder took the text without raising. FAIL returns from the
            // test, so the cases after this one are then not run, whereas a wrong message below
            // lets the loop go on.
            FAIL() << "accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), std::string("malformed runs from the process: ") + c.message);
        }
    }
}

}  // namespace
