// The JSON of every result, read back with Qt's parser as a script's would read it: valid, one
// object, its schema version first, outside texts intact.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "export/Exporter.h"
#include "timing/RunAnalysis.h"
#include "timing/TimingRuns.h"

namespace {

// Renders the result, parses the text with Qt and hands back the object for the caller to look
// into. The checks here are expectations, so a text that does not parse is reported with Qt's
// error and the text itself, and the caller then gets an empty object, whose lookups give
// undefined values instead of a crash.
QJsonObject Parsed(const TResult& Result)
{
    const std::string text = Render(TFormat::Json, Result);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It looks at the raw text because a QJsonObject does not keep the order in which the
    // keys were written.
    EXPECT_EQ(text.rfind("{\n    \"schema_version\": " + std::to_string(kResultSchemaVersion) + ",\n", 0), 0u) << text;
    return document.object();
}

// Goes through the result types one block at a time, filling mostly the fields it then reads back.
// The same awkward text is put into an explanation, an error, an input name and a warning, so each
// of these paths has to escape it.
TEST(JsonExport, EveryResultIsOneObjectOfItsSchemaVersion)
{
    // Tab, quote, backslash, newline and the escape character cannot stand bare in a JSON string.
    // One of them left unescaped makes Parsed fail; one escaped wrongly makes the comparison with
    // this string fail.
    const std::string odd = "tab\tquote\"back\\slash\nescape\x1b[2J";
    TValidationResult validation;
    validation.Report.Add("FixtureRaises\t8\tFailed");
    validation.Explanations = std::vector<std::string>{odd};
    const QJsonObject validated = Parsed(validation);
    EXPECT_EQ(validated.value("explanations").toArray().at(0).toString().toStdString(), odd);
    EXPECT_EQ(validated.value("results").toArray().at(0).toObject().value("tag").toString(), "8");
    // The default of true makes a missing or non-boolean field fail here, where a default of false
    // would let it pass.
    EXPECT_FALSE(validated.value("all_passed").toBool(true));

    TDeepValidationResult deep;
    // The largest 64-bit unsigned value, which a double cannot hold exactly. Only the validity of
    // the document is checked with it, not the digits.
    deep.Seed = 18446744073709551615ull;
    // Two ways to fail: X has failure facts and no error, Y has an error and no facts. Both count,
    // hence the 2 under "failed".
    deep.Outcomes = {{"X", false, 3, TDeepFailureFacts{4, 5, 6, "8", "m", "d", "r", "", "X-case.ppm"}, {}},
                     {"Y", false, 0, std::nullopt, odd}};
    const QJsonObject deepObject = Parsed(deep);
    EXPECT_EQ(deepObject.value("failed").toInt(), 2);
    EXPECT_TRUE(deepObject.value("implementations")
                    .toArray()
                    .at(0)
                    .toObject()
                    .value("failure")
                    .toObject()
                    .value("kept_case")
                    .isNull());
    EXPECT_EQ(deepObject.value("implementations").toArray().at(1).toObject().value("error").toString().toStdString(),
              odd);

    const QJsonObject list = Parsed(TListResult{true, {{10, "ScaleDownJVXPas10d", 'C', {}, 60}}});
    EXPECT_EQ(list.value("implementations").toArray().at(0).toObject().value("offset").toInt(), 60);
    EXPECT_EQ(Parsed(TScaleResult{odd, 4, 4, "b.png", 2, 2, "ScaleDownJVXPas3", 2.5f})
                  .value("input")
                  .toString()
                  .toStdString(),
              odd);

    TBenchResult bench;
    bench.Report.Add("ScaleDownJVXPas10\t0\t9");
    EXPECT_EQ(Parsed(bench).value("report").toArray().at(0).toString(), "ScaleDownJVXPas10\t0\t9");

    // One process with two implementations of two rounds each. B carries an error and is also the
    // slower, 6 against 3, so the baseline is A.
    const TBenchRunsResult runs{
        {}, 2, AnalyseRuns({{{0, "A", '0', {3, 3}, {}}, {1, "B", '4', {6, 6}, odd}}}), std::nullopt, 0};
    const QJsonObject runsObject = Parsed(runs);
    EXPECT_EQ(runsObject.value("baseline").toString(), "A");
    EXPECT_EQ(runsObject.value("implementations").toArray().at(1).toObject().value("error").toString().toStdString(),
              odd);

    // Seven rounds of B at twice A, A's variants a and b beside it, and a precision run ended by
    // its time: the figures scripts read.
    TBenchRunsResult paired{{},
                            7,
                            AnalyseRuns({{{0, "ScaleDownJVXPas3a", '0', {3, 3, 3, 3, 3, 3.1, 3}, {}},
                                          {1, "ScaleDownJVXPas3b", '4', {3.3, 3.3, 3.3, 3.4, 3.3, 3.3, 3.3}, {}},
                                          {2, "B", '8', {6, 6, 6, 6, 6, 6, 6.2}, {}}}}),
                            TPrecisionOutcome{2, 60, false, 60.5, 3.5},
                            1};
    // A's variant a has the lowest median, 3, against 3.3 for variant b and 6 for B, so it is what
    // the others are paired with. B's ratios by round are 2 but for 6 / 3.1 = 1.94 and 6.2 / 3 =
    // 2.07, all well above 1.
    const QJsonObject pairedObject = Parsed(paired);
    EXPECT_EQ(pairedObject.value("comparisons").toInt(), 3);
    EXPECT_EQ(pairedObject.value("correction").toString(), "Bonferroni");
    EXPECT_EQ(pairedObject.value("precision").toObject().value("ended_by").toString(), "max_time");
    const QJsonObject ratio =
        pairedObject.value("implementations").toArray().at(2).toObject().value("ratio").toObject();
    EXPECT_EQ(ratio.value("verdict").toString(), "slower");
    EXPECT_GE(ratio.value("floor_percent").toDouble(), 0.0);
    EXPECT_EQ(ratio.value("method").toString(), "order statistics of the rounds");
    // Variant b is paired with variant a, code of the same implementation, so its ratio names that
    // implementation, without the variant letter, as the one whose placement it shows.
    EXPECT_EQ(pairedObject.value("implementations")
                  .toArray()
                  .at(1)
                  .toObject()
                  .value("ratio")
                  .toObject()
                  .value("placement_of"),
              "ScaleDownJVXPas3");
    EXPECT_EQ(pairedObject.value("placements").toArray().at(0).toObject().value("slowest").toString(),
              "ScaleDownJVXPas3b");

    // A workload of the user's, with the read limit and the null timed beside it: what was timed,
    // the yardsticks apart, each implementation's multiple of the limit and its bitmaps.
    TTimingResult fast{0, "Fast", '0', {0.6, 0.6}, {}}, limit{1, "(read limit)", '4', {0.3, 0.3}, {}},
        null{2, "(fixed cost)", '8', {0.15, 0.15}, {}};
    fast.ItemScores = {{0.003, 0.003}};
    limit.ItemScores = {{0.0015, 0.0015}};
    null.ItemScores = {{0.0003, 0.0003}};
    // The role comes from the name, and has to be set before AnalyseRuns copies or reads the
    // entries below. Without it the two yardsticks, both faster than Fast, would be taken for
    // implementations.
    for (TTimingResult* result : {&fast, &limit, &null}) {
        result->ItemErrors = {""};
        result->Role = RoleOfEntry(result->Name);
    }
    TBenchRunsResult custom{{}, 2, AnalyseRuns({{fast, limit, null}}), std::nullopt, 0};
    custom.Workload = TWorkloadKind::Custom;
    custom.Items = {{100, 100, 2.0f, "photo@2x.png", 0}};
    const QJsonObject customObject = Parsed(custom);
    const QJsonObject workload = customObject.value("workload").toObject();
    EXPECT_EQ(workload.value("kind").toString(), "custom");
    EXPECT_EQ(workload.value("timing").toString(), "score");
    // The bitmap's label is the file name followed by "@" and the scale factor. The name has an
    // "@2x" of its own, which must stay part of it.
    EXPECT_EQ(workload.value("bitmaps").toArray().at(0).toObject().value("bitmap").toString(), "photo@2x.png@2");
    EXPECT_EQ(workload.value("bitmaps").toArray().at(0).toObject().value("picture").toString(), "photo@2x.png");
    // With score = seconds x 300, the limit's 0.3 is 1 ms, the fixed cost's 0.15 is 0.5 ms and
    // Fast's 0.6 is 2 ms.
    EXPECT_NEAR(customObject.value("read_limit_ms").toDouble(), 1.0, 1e-9);
    EXPECT_NEAR(customObject.value("fixed_cost_ms").toDouble(), 0.5, 1e-9);
    // A key that is absent gives an undefined value, for which isNull is false. So the field has
    // to be written, as null, when no such yardstick was timed.
    EXPECT_TRUE(customObject.value("candidate_fixed_cost_ms").isNull());
    EXPECT_FALSE(customObject.contains("max_spread_percent")) << "no report lines, so no spread of them";
    const QJsonArray implementations = customObject.value("implementations").toArray();
    ASSERT_EQ(implementations.size(), 1) << "the yardsticks are no implementations";
    const QJsonObject fastObject = implementations.at(0).toObject();
    EXPECT_FALSE(fastObject.contains("min_score"));
    // Fast's 2 ms over the limit's 1 ms is 2. The net figure takes the fixed cost off Fast's time
    // only: (2 - 0.5) / 1 = 1.5.
    EXPECT_NEAR(fastObject.value("x_limit").toDouble(), 2.0, 1e-9);
    EXPECT_NEAR(fastObject.value("net_x_limit").toDouble(), 1.5, 1e-9);
    const QJsonObject bitmap = fastObject.value("bitmaps").toArray().at(0).toObject();
    // The three figures agree with each other: 0.005 ms is 5000 ns, over 100 x 100 pixels 0.5 ns
    // each, and at 4 bytes a pixel 40000 bytes in 5000 ns are 8 GB/s.
    EXPECT_NEAR(bitmap.value("ns_per_pixel").toDouble(), 0.5, 1e-9);
    EXPECT_NEAR(bitmap.value("gb_per_s").toDouble(), 8.0, 1e-9);
    EXPECT_NEAR(bitmap.value("median_ms_per_call").toDouble(), 0.005, 1e-9);
    EXPECT_TRUE(bitmap.value("error").isNull());
    EXPECT_FALSE(bitmap.value("refused").toBool(true));
    const QJsonArray yardsticks = customObject.value("yardsticks").toArray();
    ASSERT_EQ(yardsticks.size(), 2);
    EXPECT_EQ(yardsticks.at(0).toObject().value("role").toString(), "read limit");
    EXPECT_EQ(yardsticks.at(1).toObject().value("role").toString(), "fixed cost");

    TCompareResult compare;
    compare.Old.File = odd;
    compare.Comparison.Warnings = {odd};
    const QJsonObject compared = Parsed(compare);
    EXPECT_EQ(compared.value("old").toObject().value("file").toString().toStdString(), odd);
    // A saved result without a context is still written with an empty object there, so a script
    // can look into it without a check for null.
    EXPECT_TRUE(compared.value("old").toObject().value("context").toObject().isEmpty());
}

}  // namespace
