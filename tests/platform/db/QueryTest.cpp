// The query component: named parameters, result fields by name, duplicate column names,
// read-only results and errors.
#include "Query.h"
#include "Exceptions.h"
#include "SysUtils.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// The script builds three tables: MARKET's three rows carry the LANG1/LANG2 values the parameter
// tests filter on, and MODELS and ENGINES both have a DESCRIPTION column, so joining them yields
// two output columns of that name.
const char* kScript = R"(
CREATE TABLE MARKET (MARKET_CODE CHAR(3) PRIMARY KEY, DESCRIPTION CHAR(20), LANG1 CHAR(2), LANG2 CHAR(2));
INSERT INTO MARKET VALUES ('GB', 'Britain', 'EN', NULL), ('DX', 'Germany', 'DE', 'EN'), ('PL', 'Poland', 'PO', NULL);
CREATE TABLE MODELS (MODEL_CODE SMALLINT PRIMARY KEY, DESCRIPTION CHAR(20));
INSERT INTO MODELS VALUES (1, 'Alpha'), (2, 'Beta');
CREATE TABLE ENGINES (LANG_CODE CHAR(2), ENGINE_CODE SMALLINT, DESCRIPTION CHAR(50));
INSERT INTO ENGINES VALUES ('EN', 1, '1.6 Petrol'), ('DE', 1, '1,6 Benzin');
)";

// Each test gets a fresh TestFolder built from kScript and a query named "qryTest" on alias
// "KLV3Data"; the error test looks for that name in messages.
class QueryTest : public ::testing::Test {
protected:
    TestFolder folder{kScript};
    TQuery q;
    void SetUp() override {
        q.SetName("qryTest");
        q.SetDatabaseName("KLV3Data");
    }
    // Walk moves to First and follows Next until Eof, joining one field's text with commas. It
    // leaves the cursor at the end, which a test then relies on.
    std::string Walk(const std::string& field) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += (out.empty() ? "" : ",") + q.FieldByName(field)->AsString();
        return out;
    }
};

TEST_F(QueryTest, OneParameterNameStandingSeveralTimes) {
    // The name InLang appears twice but counts as one parameter. Looking it up as "inlang" shows
    // that parameter names match in any case.
    q.SetSQL("Select * From Market Where Lang1 = :InLang Or Lang2 = :InLang Order By Description");
    ASSERT_EQ(q.ParamCount(), 1);
    q.ParamByName("inlang")->SetAsString("EN");
    q.Open();
    // Britain matches through LANG1 = EN and Germany through LANG2 = EN; Poland matches neither.
    EXPECT_EQ(Walk("Description"), "Britain,Germany");
    // After Walk, Eof is set but the fields still read the last row, Germany, whose code is DX.
    // The lower-case field name also resolves.
    EXPECT_EQ(q.FieldByName("market_code")->AsString(), "DX");
    q.Close();
    // Close, assign and reopen: no row has FR, so Eof is true at once on the new result.
    q.ParamByName("InLang")->SetAsString("FR");
    q.Open();
    EXPECT_TRUE(q.Eof());
}

TEST_F(QueryTest, DuplicateOutputColumnsGetASuffix) {
    q.SetSQL("Select M.Description, E.Description, E.Engine_Code From Models M, Engines E "
             "Where E.Lang_Code = :Language And M.Model_Code = E.Engine_Code");
    q.ParamByName("Language")->SetAsString("DE");
    q.RequestLive = true;
    q.Open();
    // The only DE engine row joins model 1, so the first DESCRIPTION is Alpha and the second
    // column of that name becomes Description_1.
    EXPECT_EQ(q.FieldByName("Description")->AsString(), "Alpha");
    EXPECT_EQ(q.FieldByName("Description_1")->AsString(), "1,6 Benzin");
    EXPECT_EQ(q.FieldByName("ENGINE_CODE")->AsInteger(), 1);
    // Size 50 comes from ENGINES.DESCRIPTION CHAR(50), not MODELS' CHAR(20), so the suffixed field
    // keeps its own source column's width.
    EXPECT_EQ(q.FieldByName("Description_1")->Size(), 50);
}

TEST_F(QueryTest, ParametersKeepTheirValuesWhenTheStatementChanges) {
    q.SetSQL("Select Description From Market Where Lang1 = :L");
    q.ParamByName("L")->SetAsString("PO");
    // Replacing the statement keeps the value of :L, whose name survives, and adds :Other with no
    // value.
    q.SetSQL("Select Description From Market Where Lang1 = :L Or Lang2 = :Other");
    EXPECT_EQ(q.ParamCount(), 2);
    EXPECT_EQ(q.ParamByName("L")->AsString(), "PO");
    q.Open();  // an unassigned parameter is NULL and matches nothing
    // Only Poland has LANG1 = PO, and the unassigned :Other adds no rows.
    EXPECT_EQ(Walk("DESCRIPTION"), "Poland");
}

TEST_F(QueryTest, ColonsInsideLiteralsAreNoParameters) {
    // The colon in 'a:b' sits inside a quoted literal, so only :Code counts as a parameter.
    q.SetSQL("Select 'a:b' As T, Description From Market Where Market_Code = :Code");
    EXPECT_EQ(q.ParamCount(), 1);
    q.ParamByName("Code")->SetAsString("GB");
    q.Open();
    EXPECT_EQ(q.FieldByName("T")->AsString(), "a:b");
}

TEST_F(QueryTest, DistinctAndComputedColumns) {
    q.SetSQL("Select Distinct Lang1 From MARKET Order By Lang1");
    q.Open();
    EXPECT_EQ(Walk("LANG1"), "DE,EN,PO");
    // SetSQL is called on an already open query, and the next Open runs the new statement.
    q.SetSQL("Select Count(*) As N From MARKET");
    q.Open();
    // MARKET holds three rows, read as an integer through the alias N.
    EXPECT_EQ(q.FieldByName("N")->AsInteger(), 3);
}

TEST_F(QueryTest, ResultsAreReadOnly) {
    q.SetSQL("Select * From Market");
    q.Open();
    // Edit, Append and Delete each throw on a query result. The state stays dsBrowse and MARKET
    // still holds three rows.
    EXPECT_THROW(q.Edit(), EDatabaseError);
    EXPECT_THROW(q.Append(), EDatabaseError);
    EXPECT_THROW(q.Delete(), EDatabaseError);
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(folder.Read("SELECT COUNT(*) FROM MARKET"), "3");
}

TEST_F(QueryTest, ErrorsNameTheQuery) {
    // Asking for a parameter before any statement is set throws.
    EXPECT_THROW(q.ParamByName("None"), EDatabaseError);
    q.SetSQL("Select * From NoTable");
    try {
        q.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message.find("qryTest"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("NoTable"), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(q.Active());
    // An empty statement makes Open throw as well.
    q.SetSQL("");
    EXPECT_THROW(q.Open(), EDatabaseError);
}

}  // namespace

// For every cell, the result of TryAsInteger must agree with parsing AsString through TryStrToInt.
// The rows hold values past the int range, padded, signed, hex-looking and empty text, and NULLs,
// so both paths must fail together and, when they succeed, give the same number.
TEST(FieldInteger, TakenWithoutItsTextAsItsTextReadsBack) {
    // Every kind of column and value: the integer taken from the field is the one its text
    // gives, and a value whose text is not an int gives none.
    TestFolder folder(R"(
CREATE TABLE NUMS (S SMALLINT, I INTEGER, C CHAR(10), B BOOLEAN);
INSERT INTO NUMS VALUES (1, 2147483647, ' 12', 1), (-5, 2147483648, '0x1F', 0), (NULL, -2147483649, 'ab', NULL),
                        (32767, -2147483648, '', 1), (0, NULL, '12 ', 0), (7, 9223372036854775807, '-0', 1);
)");
    TQuery q;
    q.SetDatabaseName("KLV3Data");
    q.SetSQL("Select S, I, C, B, I + 0 As Computed From NUMS");
    q.Open();
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next(), ++rows)
        for (const char* name : {"S", "I", "C", "B", "Computed"}) {
            SCOPED_TRACE(std::string(name) + " of row " + std::to_string(rows));
            const TField& f = *q.FieldByName(name);
            int fromText = -77, taken = -77;
            const bool read = TryStrToInt(f.AsString(), fromText);
            EXPECT_EQ(f.TryAsInteger(taken), read);
            if (read) {
                EXPECT_EQ(taken, fromText);
            }
        }
    // Six rows were inserted, so the loop must have visited each of them.
    EXPECT_EQ(rows, 6);
}
