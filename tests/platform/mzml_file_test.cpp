// The mzML reader over the forms real files take (64-bit integer arrays,
// base64 broken into lines, prefixed element names, tags across the blocks
// of a file without an index, ids with ">" and entity references), its
// limits, the values it refuses and its judgement of spectra that do not say
// whether they hold peaks or a raw scan.

#include "peak_file_test_base.h"
#include "platform/mzml_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class MzMLFile : public TPeakFileTest {};

struct TKnownPeaks {
    std::vector<double> mz, intensity;
};

void ExpectPeaks(const std::vector<TLinkPeak>& peaks, const TKnownPeaks& known)
{
    ASSERT_EQ(peaks.size(), known.mz.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        EXPECT_EQ(peaks[i].Mz, known.mz[i]) << "peak " << i;
        EXPECT_EQ(peaks[i].Intensity, known.intensity[i]) << "peak " << i;
    }
}

// Two spectra whose arrays every form below must give back exactly: 64-bit
// floats, 32-bit floats that are exact in 32 bits, and 64-bit integers
// beyond the 32-bit range.
std::vector<TFixtureSpectrum> FormSpectra()
{
    std::vector<TFixtureSpectrum> s;
    s.push_back(FixtureSpectrum("scan=1", {100.123456789012, 250.5, 999.000001}, {12.5, 4096, 0.25}));
    TFixtureSpectrum ints = FixtureSpectrum("scan=2", {300, 301, 302, 303}, {5'000'000'000.0, 7, 123'456'789'012.0, 1});
    ints.Arrays[1].Bits = 64;
    ints.Arrays[1].Integer = true;
    ints.Arrays[0].Bits = 64;
    ints.Arrays[0].Integer = true;
    ints.Arrays[0].Zlib = false;
    s.push_back(ints);
    return s;
}

const TKnownPeaks kForm1 = {{100.123456789012, 250.5, 999.000001}, {12.5, 4096, 0.25}};
const TKnownPeaks kForm2 = {{300, 301, 302, 303}, {5'000'000'000.0, 7, 123'456'789'012.0, 1}};

TEST_F(MzMLFile, WritersFormsGiveTheKnownArrays)
{
    struct Case {
        const char* name;
        TFixtureForm form;
    };
    std::vector<Case> cases;
    for (bool indexed : {true, false}) {
        TFixtureForm plain;
        plain.Indexed = indexed;
        TFixtureForm lines = plain;
        lines.Base64LineLength = 76;
        TFixtureForm crlf = plain;
        crlf.Base64LineLength = 8;
        crlf.LineEnd = "\r\n  ";
        TFixtureForm prefixed = plain;
        prefixed.Prefix = "mzml:";
        cases.push_back({indexed ? "plain, indexed" : "plain", plain});
        cases.push_back({indexed ? "base64 lines, indexed" : "base64 lines", lines});
        cases.push_back({indexed ? "base64 CR LF lines and blanks, indexed" : "base64 CR LF lines and blanks", crlf});
        cases.push_back({indexed ? "prefixed names, indexed" : "prefixed names", prefixed});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMzMLAnalysis a(Write("forms.mzML", MakeMzML(FormSpectra(), c.form)));
        EXPECT_EQ(a.UsedIndex(), c.form.Indexed);
        ASSERT_EQ(a.SpectrumCount(), 2);
        EXPECT_EQ(a.SpectrumName(2), "scan=2");
        ExpectPeaks(a.PeakList(1), kForm1);
        ExpectPeaks(a.PeakList(2), kForm2);
    }
}

// In a file without an index, a spectrum's start tag, its id holding ">",
// lies across the boundary of the blocks in which the file is searched.
TEST_F(MzMLFile, TagAcrossTheSearchBlocksIsFound)
{
    std::vector<TFixtureSpectrum> spectra = FormSpectra();
    spectra[1].Id = "scan=2 a>b";
    const QByteArray plain = MakeMzML(spectra, false);
    const qsizetype second = plain.indexOf("<spectrum index=\"1\"");
    ASSERT_GT(second, 0);
    for (const qsizetype cut : {qsizetype(1), qsizetype(12), qsizetype(27)}) {
        SCOPED_TRACE(cut);
        // A comment between the spectra moves the second start tag so that
        // the block boundary falls `cut` bytes into it.
        const qsizetype fill = TMzMLAnalysis::ScanBlockSize - cut - second - 8;
        const QByteArray bytes =
            plain.left(second) + "<!--" + QByteArray(fill, 'x') + "-->\n" + plain.mid(second);
        ASSERT_EQ(bytes.indexOf("<spectrum index=\"1\""), TMzMLAnalysis::ScanBlockSize - cut);
        TMzMLAnalysis a(Write("split.mzML", bytes));
        ASSERT_EQ(a.SpectrumCount(), 2);
        EXPECT_EQ(a.SpectrumName(2), "scan=2 a>b");
        ExpectPeaks(a.PeakList(2), kForm2);
    }
}

TEST_F(MzMLFile, IdsWithGreaterThanOrEntityReferencesAreNamedAndRead)
{
    struct Case {
        const char* written;
        const char* name;
    } cases[] = {
        {"a>b", "a>b"},
        {"scan=1 &amp; 2", "scan=1 & 2"},
        {"&lt;x&gt; &quot;q&quot; &apos;", "<x> \"q\" '"},
        {"&#62;&#x3E;&#233;", ">>\u00e9"},
    };
    for (const Case& c : cases)
        for (bool indexed : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.written << (indexed ? " indexed" : ""));
            std::vector<TFixtureSpectrum> spectra = FormSpectra();
            spectra[0].Id = c.written;
            TMzMLAnalysis a(Write("ids.mzML", MakeMzML(spectra, indexed)));
            ASSERT_EQ(a.SpectrumCount(), 2);
            EXPECT_EQ(a.SpectrumName(1).toStdString(), c.name);
            ExpectPeaks(a.PeakList(1), kForm1);
            ExpectPeaks(a.PeakList(2), kForm2);
        }
}

TEST_F(MzMLFile, IndexOffsetThatPointsElsewhereIsNotFollowed)
{
    const QByteArray good = MakeMzML(FormSpectra());
    const qsizetype at = good.indexOf("<indexListOffset>") + 17;
    const qsizetype end = good.indexOf("</indexListOffset>");
    for (const QByteArray offset : {QByteArray("0"), QByteArray("40"), good.mid(at, end - at) + "00"}) {
        SCOPED_TRACE(offset.toStdString());
        TMzMLAnalysis a(Write("offset.mzML", good.left(at) + offset + good.mid(end)));
        EXPECT_FALSE(a.UsedIndex());
        ASSERT_EQ(a.SpectrumCount(), 2);
        ExpectPeaks(a.PeakList(2), kForm2);
    }
}

TEST_F(MzMLFile, CommentedOutSpectrumIsNoSpectrum)
{
    QByteArray bytes = MakeMzML(FormSpectra(), false);
    const qsizetype second = bytes.indexOf("<spectrum index=\"1\"");
    bytes.insert(second, "<!-- <spectrum id=\"old\" defaultArrayLength=\"2\"> -->\n");
    TMzMLAnalysis a(Write("comment.mzML", bytes));
    ASSERT_EQ(a.SpectrumCount(), 2);
    EXPECT_EQ(a.SpectrumName(2), "scan=2");
    ExpectPeaks(a.PeakList(2), kForm2);
}

TEST_F(MzMLFile, PeakCountsBeyondTheLimitAreRefusedBeforeDecoding)
{
    // A tiny file stating tens of millions of values, as a damaged or hostile
    // length field does, and one just past the limit.
    for (const long long stated : {49'999'999LL, static_cast<long long>(TMzMLAnalysis::MaxPeaks) + 1}) {
        SCOPED_TRACE(stated);
        QByteArray bytes = MakeMzML({FixtureSpectrum("big", {100, 101}, {1, 2})}, false);
        bytes.replace("defaultArrayLength=\"2\"", "defaultArrayLength=\"" + QByteArray::number(stated) + "\"");
        TMzMLAnalysis a(Write("big.mzML", bytes));
        const std::string e = ErrorOf([&] { a.PeakList(1); });
        EXPECT_NE(e.find("states " + std::to_string(stated) + " values, more than this program reads (" +
                         std::to_string(TMzMLAnalysis::MaxPeaks) + ")"),
                  std::string::npos)
            << e;
    }
}

TEST_F(MzMLFile, StatedLengthBeyondWhatTheTextHoldsIsRefused)
{
    // Within the limit, but far more than the encoded text can hold: zlib
    // and plain base64.
    struct Case {
        bool zlib;
        const char* says;
    } cases[] = {{true, "holds fewer than the 900000 values the spectrum states"},
                 {false, "holds 16 bytes where 900000 values of 8 bytes are stated"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        TFixtureSpectrum s = FixtureSpectrum("s", {100, 101}, {1, 2});
        s.Arrays[0].Zlib = s.Arrays[1].Zlib = c.zlib;
        QByteArray bytes = MakeMzML({s}, false);
        bytes.replace("defaultArrayLength=\"2\"", "defaultArrayLength=\"900000\"");
        TMzMLAnalysis a(Write("short.mzML", bytes));
        const std::string e = ErrorOf([&] { a.PeakList(1); });
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
    }
}

TEST_F(MzMLFile, ValuesNoPeakCanHaveAreRefusedNamingSpectrumAndPeak)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> mz, intensity, width;
        const char* says;
    } cases[] = {
        {"m/z NaN", {100, nan}, {1, 2}, {}, "peak 2 has the m/z value NaN"},
        {"negative m/z", {-500, 100}, {1, 2}, {}, "peak 1 has the m/z value -500"},
        {"infinite m/z", {100, inf}, {1, 2}, {}, "peak 2 has the m/z value infinity"},
        {"infinite intensity", {100, 101}, {inf, 2}, {}, "peak 1 has the intensity value infinity"},
        {"negative intensity", {100, 101}, {1, -3}, {}, "peak 2 has the intensity value -3"},
        {"intensity NaN", {100, 101}, {nan, 2}, {}, "peak 1 has the intensity value NaN"},
        {"negative width", {1000, 1001}, {1, 2}, {0.001, -0.998}, "peak 2 has the width value -0.998"},
        {"width NaN", {1000, 1001}, {1, 2}, {nan, 0.1}, "peak 1 has the width value NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFixtureSpectrum s = FixtureSpectrum("scan=9", c.mz, c.intensity);
        s.Arrays[1].Bits = 64;
        if (!c.width.empty())
            s.Arrays.push_back(FixtureArray("MS:1000786", c.width, 64, true, "peak width"));
        TMzMLAnalysis a(Write("values.mzML", MakeMzML({FixtureSpectrum("scan=1", {1, 2}, {3, 4}), s})));
        const std::string e = ErrorOf([&] { a.PeakList(2); });
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
        EXPECT_NE(e.find("spectrum \"scan=9\" of \"values.mzML\""), std::string::npos) << e;
        EXPECT_EQ(a.PeakList(1).size(), 2u);
    }
    // Zero is a value a peak may have.
    TMzMLAnalysis a(Write("zero.mzML", MakeMzML({FixtureSpectrum("z", {0, 100}, {0, 5})})));
    EXPECT_EQ(a.PeakList(1).size(), 2u);
}

// A raw TOF scan, as the peak picker's tutorial file holds one: evenly
// spaced points (the step growing with the root of m/z) with peaks of a few
// points each on a baseline.
TKnownPeaks RawScan(std::size_t points)
{
    TKnownPeaks scan;
    double m = 1000;
    for (std::size_t k = 0; k < points; ++k) {
        scan.mz.push_back(static_cast<double>(static_cast<float>(m)));
        const double dx = std::fmod(m, 2.0) - 1.0;
        scan.intensity.push_back(static_cast<double>(static_cast<float>(200 + 5000 * std::exp(-dx * dx / 0.002))));
        m += 0.0204 * std::sqrt(m / 1000);
    }
    return scan;
}

TEST_F(MzMLFile, UnmarkedSpectraAreJudgedByTheirData)
{
    const TKnownPeaks raw = RawScan(400);
    // Picked isotope peaks of ions of charge 1 to 3, each m/z measured
    // within a few ppm.
    TKnownPeaks picked;
    for (int c = 0; c < 15; ++c)
        for (int k = 0; k < 4; ++k) {
            const int z = 1 + c % 3;
            const double m = 1000 + 37.1 * c + k * 1.00335 / z;
            picked.mz.push_back(m * (1 + 3e-6 * std::sin(7.0 * (4 * c + k))));
            picked.intensity.push_back(1000.0 / (1 << k));
        }
    // A polymer's series, one repeat unit apart: even, but no raw scan.
    TKnownPeaks polymer;
    for (int n = 10; n < 70; ++n)
        polymer.mz.push_back(18.0106 + 22.9892 + n * 44.0262), polymer.intensity.push_back(100 + n);

    struct Case {
        const char* name;
        TKnownPeaks data;
        bool unmarked;
        bool refused;
    } cases[] = {
        {"raw scan, unmarked", raw, true, true},
        {"raw scan marked centroid is trusted", raw, false, false},
        {"picked peaks, unmarked", picked, true, false},
        {"polymer series, unmarked", polymer, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tutorial file's form: Latin-1, no index, no compression.
        TFixtureSpectrum s = FixtureSpectrum("spectrum=81", c.data.mz, c.data.intensity);
        s.Arrays[0].Zlib = s.Arrays[1].Zlib = false;
        s.Unmarked = c.unmarked;
        TFixtureForm form;
        form.Indexed = false;
        form.Encoding = "ISO-8859-1";
        TMzMLAnalysis a(Write("tutorial.mzML", MakeMzML({s}, form)));
        if (c.refused) {
            const std::string e = ErrorOf([&] { a.PeakList(1); });
            EXPECT_NE(e.find("Spectrum \"spectrum=81\" of \"tutorial.mzML\" holds profile data"), std::string::npos)
                << e;
        } else {
            ExpectPeaks(a.PeakList(1), c.data);
        }
    }
}

TEST_F(MzMLFile, LatinOneIdsAreReadInTheirEncoding)
{
    TFixtureSpectrum s = FixtureSpectrum("Probe M\xfcller", {100}, {1});
    TFixtureForm form;
    form.Encoding = "ISO-8859-1";
    for (bool indexed : {true, false}) {
        form.Indexed = indexed;
        TMzMLAnalysis a(Write("latin.mzML", MakeMzML({s}, form)));
        EXPECT_EQ(a.SpectrumName(1), QString::fromUtf8("Probe M\u00fcller"));
        EXPECT_EQ(a.PeakList(1).size(), 1u);
    }
}

} // namespace
