/*
 * Tests the peak readers behind the link. The mzML reader can use the file's offset index or
 * distrust it. The text parser reads delimited peak exports in several encodings and line endings.
 * The link object holds the open analyses. Each fixture is built in memory, written with Write,
 * then opened, and each case either compares the decoded peaks field by field or checks that the
 * thrown message names the fault and, where relevant, the spectrum or line. Some errors are raised
 * when a file is opened and others only when a spectrum is read, so each case checks the step that
 * should fail.
 */
#include "peak_file_test_base.h"
#include "platform/mzml_file.h"
#include "platform/peak_link.h"
#include "platform/peak_text_file.h"
#include "utf16_text.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PeakLinkTest : public TPeakFileTest {};

// Three spectra: the second with signal-to-noise, width and area arrays.
std::vector<TFixtureSpectrum> ThreeSpectra(int mzBits, int intensityBits, bool zlib)
{
    // Only the second spectrum gets the three extra arrays, so it alone has five binary arrays;
    // the broken-XML case below relies on that count appearing in its list header. The third
    // spectrum is empty and must give an empty peak list.
    std::vector<TFixtureSpectrum> s;
    s.push_back(FixtureSpectrum("scan=1", {100.5, 101.5}, {10, 20}));
    s.push_back(FixtureSpectrum("scan=2", {500.25, 501.25, 502.25}, {1000, 550, 120}));
    s.push_back(FixtureSpectrum("scan=3", {}, {}));
    for (auto& sp : s) {
        // The m/z and intensity arrays come first in each spectrum, so the bit widths and
        // compression apply to them; the extra arrays below keep their own fixed widths.
        sp.Arrays[0].Bits = mzBits;
        sp.Arrays[1].Bits = intensityBits;
        sp.Arrays[0].Zlib = sp.Arrays[1].Zlib = zlib;
    }
    s[1].Arrays.push_back(FixtureArray("MS:1000517", {85.5, 40, 9}, 32, zlib));
    s[1].Arrays.push_back(FixtureArray("MS:1000786", {0.02, 0.025, 0.03}, 64, zlib, "peak width"));
    s[1].Arrays.push_back(FixtureArray("MS:1000786", {31.5, 17, 4}, 64, zlib, "peak area"));
    return s;
}

TEST_F(PeakLinkTest, MzMLSpectraAndPeaksReadAlikeWithAndWithoutIndexPackingOrWidth)
{
    struct Case {
        bool indexed;
        int mzBits, intensityBits;
        bool zlib;
    } cases[] = {{true, 64, 32, true}, {false, 64, 32, true}, {true, 32, 64, false}, {false, 64, 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "indexed " << c.indexed << " bits " << c.mzBits << "/" << c.intensityBits
                                        << " zlib " << c.zlib);
        TMzMLAnalysis a(Write("run.mzML", MakeMzML(ThreeSpectra(c.mzBits, c.intensityBits, c.zlib), c.indexed)));
        // The index is used exactly when the file was written with one, and an unindexed file must
        // still yield all three spectra.
        EXPECT_EQ(a.UsedIndex(), c.indexed);
        ASSERT_EQ(a.SpectrumCount(), 3);
        EXPECT_EQ(a.SpectrumName(1), "scan=1");
        EXPECT_EQ(a.SpectrumName(3), "scan=3");
        // Spectra are numbered from 1, so spectrum 2 is the one carrying signal-to-noise, width
        // and area arrays.
        const std::vector<TLinkPeak> p = a.PeakList(2);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_DOUBLE_EQ(p[0].Mz, 500.25);
        EXPECT_DOUBLE_EQ(p[2].Mz, 502.25);
        EXPECT_DOUBLE_EQ(p[1].Intensity, 550);
        EXPECT_DOUBLE_EQ(p[0].SignalToNoise, 85.5);
        EXPECT_DOUBLE_EQ(p[1].Width, 0.025);
        EXPECT_DOUBLE_EQ(p[2].Area, 4);
        // The first spectrum holds no further arrays: those values are 0.
        const std::vector<TLinkPeak> q = a.PeakList(1);
        ASSERT_EQ(q.size(), 2u);
        EXPECT_DOUBLE_EQ(q[1].Mz, 101.5);
        EXPECT_EQ(q[1].Width, 0);
        EXPECT_EQ(q[1].SignalToNoise, 0);
        // An empty spectrum gives an empty list rather than an error.
        EXPECT_TRUE(a.PeakList(3).empty());
    }
}

TEST_F(PeakLinkTest, ResolutionArrayAndIntegerIntensitiesGiveWidthAndValues)
{
    TFixtureSpectrum s = FixtureSpectrum("s", {1000, 2000}, {7, 9});
    // The intensities are stored as integers. The 9 read back shows they are converted to the same
    // double values.
    s.Arrays[1].Integer = true;
    s.Arrays.push_back(FixtureArray("MS:1000786", {20000, 40000}, 64, true, "resolution"));
    TMzMLAnalysis a(Write("res.mzML", MakeMzML({s})));
    const auto p = a.PeakList(1);
    ASSERT_EQ(p.size(), 2u);
    // With no width array, the width comes from the resolution array as m/z divided by resolution:
    // 1000 / 20000 = 0.05 and 2000 / 40000 = 0.05.
    EXPECT_DOUBLE_EQ(p[0].Width, 0.05);
    EXPECT_DOUBLE_EQ(p[1].Width, 0.05);
    EXPECT_DOUBLE_EQ(p[1].Intensity, 9);
}

TEST_F(PeakLinkTest, IndexThatDoesNotFitTheFileIsNotTrusted)
{
    // Every offset moved by one byte: the index points beside the spectra.
    const QByteArray bytes = ChangeFixtureIndex(MakeMzML(ThreeSpectra(64, 32, true)), [](int, std::string&, long long& at) {
        // Each index entry is shifted by one byte. Returning true keeps the altered entry.
        ++at;
        return true;
    });
    // This guards against a vacuous pass: if no index entry had been altered, the bytes would
    // match the intact file.
    ASSERT_NE(bytes, MakeMzML(ThreeSpectra(64, 32, true)));
    TMzMLAnalysis a(Write("stale.mzML", bytes));
    EXPECT_FALSE(a.UsedIndex());
    ASSERT_EQ(a.SpectrumCount(), 3);
    // Without the index, the reader still finds all three spectra and the full peak list of the
    // second by reading the file itself.
    EXPECT_EQ(a.PeakList(2).size(), 3u);
}

TEST_F(PeakLinkTest, DamagedMzMLGivesAClearErrorNamingTheFault)
{
    const QByteArray good = MakeMzML(ThreeSpectra(64, 32, true));

    std::vector<TFixtureSpectrum> badBase64 = ThreeSpectra(64, 32, true);
    badBase64[1].Arrays[0].Base64Override = "eJz!!not*base64";
    std::vector<TFixtureSpectrum> numpress = ThreeSpectra(64, 32, true);
    numpress[1].Arrays[1].OtherCompression = "MS-Numpress linear prediction compression";
    std::vector<TFixtureSpectrum> shortArray = ThreeSpectra(64, 32, true);
    shortArray[1].Arrays[1].Values.pop_back();
    std::vector<TFixtureSpectrum> badZlib = ThreeSpectra(64, 32, false);
    badZlib[1].Arrays[0].Zlib = false;
    // Zlib is off, so the 20 decoded bytes are taken raw. Three 64-bit m/z values need 24 bytes,
    // which produces the "bytes where 3 values" message.
    badZlib[1].Arrays[0].Base64Override = QByteArray(20, 'A').toBase64().toStdString();
    std::vector<TFixtureSpectrum> profile = ThreeSpectra(64, 32, true);
    profile[1].Profile = true;
    QByteArray brokenXml = good;
    // The count of 5 occurs only in the second spectrum's array list, so the stray "<<" damages
    // that spectrum and leaves the first readable.
    brokenXml.replace("<binaryDataArrayList count=\"5\">", "<binaryDataArrayList count=\"5\"><<");

    struct Case {
        const char* name;
        QByteArray bytes;
        bool failsOnOpen;
        const char* says;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), true, "incomplete"},
        {"truncated in the index", good.left(good.size() - 40), true, "incomplete"},
        {"no mzML", "<?xml version=\"1.0\"?><isotopes><row/></isotopes>", true, "no mzML file"},
        {"bad base64", MakeMzML(badBase64), false, "not valid base64"},
        {"unknown compression", MakeMzML(numpress), false, "compression this program cannot read"},
        {"fewer values than stated", MakeMzML(shortArray), false, "holds 2 values where the spectrum states 3"},
        {"raw size", MakeMzML(badZlib), false, "bytes where 3 values"},
        {"profile", MakeMzML(profile), false, "profile data"},
        {"broken xml", brokenXml, false, "XML is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write("bad.mzML", c.bytes);
        std::unique_ptr<TMzMLAnalysis> a;
        // ErrorOf gives the thrown message, or an empty string when nothing is thrown. The assert
        // below relies on that empty string.
        const std::string openError = ErrorOf([&] { a = std::make_unique<TMzMLAnalysis>(path); });
        if (c.failsOnOpen) {
            EXPECT_NE(openError.find(c.says), std::string::npos) << openError;
            continue;
        }
        ASSERT_EQ(openError, "");
        // The damaged spectrum is refused, the others still read.
        const std::string readError = ErrorOf([&] { a->PeakList(2); });
        EXPECT_NE(readError.find(c.says), std::string::npos) << readError;
        EXPECT_NE(readError.find("scan=2"), std::string::npos) << readError;
        // After the refusal, the same object still reads spectrum 1, so a bad spectrum does not
        // spoil the open analysis.
        EXPECT_EQ(a->PeakList(1).size(), 2u);
    }
}

TEST_F(PeakLinkTest, FileChangedAfterOpeningIsReportedNotMisread)
{
    const QString path = Write("run.mzML", MakeMzML(ThreeSpectra(64, 32, true)));
    TMzMLAnalysis a(path);
    std::vector<TFixtureSpectrum> other = ThreeSpectra(64, 32, true);
    other.erase(other.begin());
    // The file is rewritten with only two spectra after opening. Reading spectrum 3 must report
    // the change instead of decoding whatever now lies at the old position.
    Write("run.mzML", MakeMzML(other));
    EXPECT_NE(ErrorOf([&] { a.PeakList(3); }).find("has changed"), std::string::npos);
}

TEST_F(PeakLinkTest, PeakTextListsOfTheExportLayouts)
{
    struct Case {
        const char* name;
        QByteArray text;
        // Expected peaks are given as {Mz, Intensity, Area, SignalToNoise, Width}, the order the
        // loop compares them in.
        std::vector<TLinkPeak> peaks;
    } cases[] = {
        {"tab, comma decimals, every column",
         "Peak list of sample 7\r\nm/z\tI\tI %\tS/N\tFWHM\tRes.\tArea\r\n501,25\t1200\t100\t85,1\t0,021\t23869\t31,5\r\n"
         "\r\n502,25\t300\t25\t20\t0,022\t22800\t8\r\n",
         {{501.25, 1200, 31.5, 85.1, 0.021}, {502.25, 300, 8, 20, 0.022}}},
        {"semicolon, point decimals, units in brackets",
         "m/z [Da];Intens. [a.u.];SN\n100.5;2.5E3;12\n",
         {{100.5, 2500, 0, 12, 0}}},
        {"resolution gives the width, relative intensity is skipped",
         "\"Rel. Intens.\";\"m/z\";\"Intensity\";\"Resolution\"\n\"50\";\"1000\";\"40\";\"20000\"\n",
         {{1000, 40, 0, 0, 0.05}}},
        {"comma separated with an empty optional cell",
         "mz,intensity,area\n200.1,5,\n", {{200.1, 5, 0, 0, 0}}},
        {"header only", "m/z\tIntensity\n", {}},
        {"UTF-8 byte-order mark before the header", "\xEF\xBB\xBFm/z\tI\r\n100.5\t7\r\n", {{100.5, 7, 0, 0, 0}}},
        {"zero intensity and width", "m/z\tI\tFWHM\n100.5\t0\t0\n", {{100.5, 0, 0, 0, 0}}},
        {"CR line ends", "m/z\tIntensity\r100.0000\t1\r100.5\t2\r", {{100, 1, 0, 0, 0}, {100.5, 2, 0, 0, 0}}},
        {"CR line ends, a title, no end after the last line", "Sample 7\rm/z\tI\r\r100.5\t2",
         {{100.5, 2, 0, 0, 0}}},
        {"UTF-16 LE with mark, CR LF", Utf16Bytes("m/z\tI\tS/N\r\n501,25\t1200\t8\r\n", false),
         {{501.25, 1200, 0, 8, 0}}},
        {"UTF-16 BE with mark, CR", Utf16Bytes("m/z;Intens.\r100.5;7\r", true), {{100.5, 7, 0, 0, 0}}},
        {"UTF-16 BE without mark, a title beyond ASCII",
         Utf16Bytes(QString::fromUtf8("\u00c4pfel 3\nm/z\tI\n100.5\t7\n"), true, false), {{100.5, 7, 0, 0, 0}}},
        {"code page 1252 title", "Probe M\xfcller\nm/z\tI\n100.5\t7\n", {{100.5, 7, 0, 0, 0}}},
        {"resolution 0 or empty gives no width, resolution 1 the m/z", "m/z\tI\tRes.\n100.5\t7\t0\n200\t8\t\n300\t9\t1\n",
         {{100.5, 7, 0, 0, 0}, {200, 8, 0, 0, 0}, {300, 9, 0, 0, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name is passed only for messages, so parsing needs no file on disk.
        const std::vector<TLinkPeak> p = TPeakTextAnalysis::ParsePeakText(c.text, "list.txt");
        ASSERT_EQ(p.size(), c.peaks.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            EXPECT_DOUBLE_EQ(p[i].Mz, c.peaks[i].Mz);
            EXPECT_DOUBLE_EQ(p[i].Intensity, c.peaks[i].Intensity);
            EXPECT_DOUBLE_EQ(p[i].Area, c.peaks[i].Area);
            EXPECT_DOUBLE_EQ(p[i].SignalToNoise, c.peaks[i].SignalToNoise);
            // In the first case, a width column wins over resolution: m/z over resolution would
            // give 501.25 / 23869 ≈ 0.0210000419, not the expected 0.021. The last case shows that
            // resolution 1 gives a width equal to the m/z itself (300).
            EXPECT_DOUBLE_EQ(p[i].Width, c.peaks[i].Width);
        }
    }
}

TEST_F(PeakLinkTest, BadPeakTextNamesTheLine)
{
    struct Case {
        const char* name;
        QByteArray text;
        const char* says;
    } cases[] = {
        {"no header", "100\t5\n101\t6\n", "no header line names an m/z column"},
        {"no intensity", "m/z\tS/N\n100\t5\n", "no intensity column"},
        {"word in a number", "m/z\tI\n100\t5\n101\tabc\n", "Line 3 of the peak list \"list.txt\": \"abc\""},
        {"two decimal points", "m/z;I\n1,000.5;5\n", "Line 2"},
        {"missing intensity", "m/z\tI\n100\n", "in the intensity column"},
        {"NaN", "m/z\tI\n100\tnan\n", "Line 2 of the peak list \"list.txt\": \"nan\" in the intensity column is not a number"},
        {"infinite m/z", "m/z\tI\n100\t5\ninf\t5\n", "Line 3 of the peak list \"list.txt\": \"inf\" in the m/z column is not"},
        {"negative m/z", "m/z\tI\n-100\t5\n", "Line 2 of the peak list \"list.txt\": \"-100\" in the m/z column is negative"},
        {"negative intensity", "m/z;I\n100;-0,5\n", "Line 2 of the peak list \"list.txt\": \"-0,5\" in the intensity column is negative"},
        {"negative width", "m/z\tI\tFWHM\n1000\t5\t-0.998\n", "\"-0.998\" in the width column is negative"},
        {"CR only, a word in a number", "m/z\tI\r100\t5\r\r101\tabc\r", "Line 4 of the peak list \"list.txt\": \"abc\""},
        {"UTF-16, a word in a number", Utf16Bytes(QString::fromUtf8("m/z\tI\r\n100\t5\u00b5\r\n"), false),
         "Line 2 of the peak list \"list.txt\": \"5\u00b5\" in the intensity column"},
        {"half a UTF-16 character at the end", Utf16Bytes("m/z\tI\r\n100\t5\r\n", true) + "7",
         "Line 3 of the peak list \"list.txt\" holds bytes that are no UTF-16 text"},
        {"half a surrogate pair", Utf16Bytes(QString("Title ") + QChar(0xD800) + "\nm/z\tI\n100\t5\n", false),
         "Line 1 of the peak list \"list.txt\" holds bytes that are no UTF-16 text"},
        // A resolving power below 1 would give a peak wider than its m/z.
        {"resolution 1e-300", "m/z\tI\tRes.\n500\t5\t20000\n500\t5\t1e-300\n",
         "Line 3 of the peak list \"list.txt\": the resolution 1e-300 gives no peak width"},
        {"resolution 0.5", "m/z;I;Res.\n500;5;0,5\n", "Line 2 of the peak list \"list.txt\": the resolution 0.5 gives"},
        {"negative resolution", "m/z\tI\tRes.\n500\t5\t-20000\n", "the resolution -20000 gives no peak width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must throw; a parse that succeeded would give an empty message and fail the
        // find.
        const std::string e = ErrorOf([&] { TPeakTextAnalysis::ParsePeakText(c.text, "list.txt"); });
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
    }
}

TEST_F(PeakLinkTest, PeakTextFileWithByteOrderMarkOpensAsPeakList)
{
    const QString path = Write("export.txt", "\xEF\xBB\xBFm/z\tIntensity\r\n501.25\t1200\r\n502.25\t300\r\n");
    // OpenAnalysisFile picks the text reader despite the byte-order mark in front of the header. A
    // text file counts as a single spectrum.
    const std::unique_ptr<TLinkAnalysis> a = OpenAnalysisFile(path);
    ASSERT_EQ(a->SpectrumCount(), 1);
    const std::vector<TLinkPeak> p = a->PeakList(1);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].Mz, 502.25);
    EXPECT_EQ(p[1].Intensity, 300);
}

TEST_F(PeakLinkTest, APeakListFileReadsAlikeWithEveryLineEndAndEncoding)
{
    // A thousand peaks, each line end and encoding a user's file may have.
    QString lf = "m/z\tIntensity\n";
    // A step of 0.0625 is exact in binary and fully shown by four decimals, so exact equality
    // holds after parsing. The last m/z is 100 + 999 × 0.0625 = 162.4375.
    for (int i = 0; i < 1000; ++i)
        lf += QString::number(100 + i * 0.0625, 'f', 4) + "\t" + QString::number(i + 1) + "\n";
    QString cr = lf, crlf = lf;
    cr.replace('\n', '\r');
    crlf.replace("\n", "\r\n");
    const std::pair<const char*, QByteArray> files[] = {
        {"LF", lf.toLatin1()},
        {"CR", cr.toLatin1()},
        {"CR LF", crlf.toLatin1()},
        {"UTF-16 LE", Utf16Bytes(crlf, false)},
        {"UTF-16 BE", Utf16Bytes(cr, true)},
        {"UTF-16 LE without mark", Utf16Bytes(lf, false, false)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::unique_ptr<TLinkAnalysis> a = OpenAnalysisFile(Write("list.txt", bytes));
        const std::vector<TLinkPeak> p = a->PeakList(1);
        ASSERT_EQ(p.size(), 1000u);
        // Steps of 111 visit 0, 111, … 999, so both ends of the list and the points between them
        // are checked.
        for (int i = 0; i < 1000; i += 111) {
            EXPECT_EQ(p[static_cast<std::size_t>(i)].Mz, 100 + i * 0.0625);
            EXPECT_EQ(p[static_cast<std::size_t>(i)].Intensity, i + 1);
        }
        EXPECT_EQ(p.back().Mz, 100 + 999 * 0.0625);
    }
}

TEST_F(PeakLinkTest, ALineFarLongerThanAPeakLineEndsTheReadAtOnce)
{
    // 3 MB without a line end, or with one only after far too long a line:
    // no peak list looks so, and the reader does not gather the file into
    // one line to find that out.
    const QByteArray run = QByteArray("100.0000\t1").repeated(300'000);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"no line end", run, "Line 1 of the peak list \"long.txt\" holds more than"},
        {"CR only, a long third line", "m/z\tI\r100\t5\r" + run + "\r101\t2\r",
         "Line 3 of the peak list \"long.txt\" holds more than"},
        {"UTF-16", Utf16Bytes("m/z\tI\r\n" + QString::fromLatin1(run), false),
         "Line 2 of the peak list \"long.txt\" holds more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write("long.txt", c.bytes);
        const std::string e = ErrorOf([&] { TPeakTextAnalysis a(path); });
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
        // The file constructor and the in-memory parser must both stop with the same line number.
        EXPECT_NE(ErrorOf([&] { TPeakTextAnalysis::ParsePeakText(c.bytes, "long.txt"); }).find(c.says),
                  std::string::npos);
    }
}

TEST_F(PeakLinkTest, PeakTextBeyondThePeakLimitIsRefused)
{
    QByteArray text = "m/z\tI\n";
    // Each peak line is 4 bytes, so five bytes per line plus room for two more covers the header
    // and the extra line added later.
    text.reserve(5 * (TMzMLAnalysis::MaxPeaks + 2));
    for (long long i = 0; i < TMzMLAnalysis::MaxPeaks; ++i)
        text += "1\t2\n";
    const QString atLimit = Write("limit.txt", text);
    // Exactly MaxPeaks peaks are still accepted.
    EXPECT_EQ(TPeakTextAnalysis(atLimit).PeakList(1).size(), static_cast<std::size_t>(TMzMLAnalysis::MaxPeaks));
    // The blank line is skipped, so this adds exactly one peak over the limit.
    text += "\n3\t4\n";
    const QString beyond = Write("beyond.txt", text);
    const std::string e = ErrorOf([&] { TPeakTextAnalysis a(beyond); });
    EXPECT_NE(e.find("\"beyond.txt\" holds more than " + std::to_string(TMzMLAnalysis::MaxPeaks) +
                     " peaks, more than this program reads"),
              std::string::npos)
        << e;
}

TEST_F(PeakLinkTest, LinkOpensClosesAndRefusesWithoutChangingItsAnalyses)
{
    const QString run = Write("run.mzML", MakeMzML(ThreeSpectra(64, 32, true)));
    const QString list = Write("sample 7.txt", "m/z\tI\n100\t5\n");
    const QString broken = Write("broken.mzML", MakeMzML(ThreeSpectra(64, 32, true)).left(300));

    TPeakLink link;
    // Before Connect, even counting analyses throws.
    EXPECT_NE(ErrorOf([&] { link.AnalysisCount(); }).find("not connected"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { link.Open(run); }).find("not connected"), std::string::npos);
    link.Connect();
    EXPECT_EQ(link.AnalysisCount(), 0);
    link.Open(run);
    TLinkAnalysis& text = link.Open(list);
    EXPECT_EQ(text.Name(), "sample 7.txt");
    EXPECT_EQ(text.SpectrumCount(), 1);
    // The single spectrum of a text list is named after the file without its extension.
    EXPECT_EQ(text.SpectrumName(1), "sample 7");
    EXPECT_NE(ErrorOf([&] { text.PeakList(2); }).find("has no spectrum 2"), std::string::npos);

    EXPECT_NE(ErrorOf([&] { link.Open(broken); }).find("incomplete"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { link.Open(dir.filePath("missing.mzML")); }).find("does not exist"), std::string::npos);
    // Failed opens, whether damaged or missing, leave the two analyses already open untouched.
    EXPECT_EQ(link.AnalysisCount(), 2);

    // Analyses are numbered from 1. Closing the first moves the text list to number 1.
    link.Close(1);
    EXPECT_EQ(link.AnalysisCount(), 1);
    EXPECT_EQ(link.Analysis(1).Name(), "sample 7.txt");
    EXPECT_NE(ErrorOf([&] { link.Analysis(2); }).find("no open analysis 2"), std::string::npos);
    link.Disconnect();
    EXPECT_FALSE(link.IsConnected());
    // Reconnecting starts with no analyses, so Disconnect drops every open analysis.
    link.Connect();
    EXPECT_EQ(link.AnalysisCount(), 0);
}

} // namespace
