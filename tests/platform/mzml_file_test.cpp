// The mzML reader over the forms real files take (64-bit integer arrays,
// base64 broken into lines or holding comments, CDATA and references, array
// types through parameter groups, prefixed element names, tags across the
// blocks of a file without an index, long comments, ids with ">" and entity
// references), an index held against the file, its limits, the values and
// damage it refuses and its judgement of spectra that do not say whether
// they hold peaks or a raw scan.

#include "peak_file_test_base.h"
#include "platform/mzml_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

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

// The peaks of spectrum i; a refusal is a failure of the case at hand, and
// the other cases of a table still run.
std::vector<TLinkPeak> PeaksOf(const TMzMLAnalysis& a, int i)
{
    try {
        return a.PeakList(i);
    } catch (const EPeakLinkError& e) {
        ADD_FAILURE() << "spectrum " << i << ": " << e.what();
        return {};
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
    for (const QByteArray& offset : {QByteArray("0"), QByteArray("40"), good.mid(at, end - at) + "00"}) {
        SCOPED_TRACE(offset.toStdString());
        TMzMLAnalysis a(Write("offset.mzML", good.left(at) + offset + good.mid(end)));
        EXPECT_FALSE(a.UsedIndex());
        ASSERT_EQ(a.SpectrumCount(), 2);
        ExpectPeaks(a.PeakList(2), kForm2);
    }
}

// Forms of well-formed XML that writers and converters use, each read as
// the values the fixture encoded.
TEST_F(MzMLFile, WellFormedVariantsGiveTheEncodedPeaks)
{
    struct Case {
        const char* name;
        TFixtureForm form;
        bool noId = false;
    };
    std::vector<Case> cases;
    const auto with = [](auto set) {
        TFixtureForm f;
        set(f);
        return f;
    };
    cases.push_back({"comment inside the base64 text", with([](TFixtureForm& f) { f.Binary = TFixtureForm::Comment; })});
    cases.push_back({"CDATA section inside the base64 text", with([](TFixtureForm& f) { f.Binary = TFixtureForm::CData; })});
    cases.push_back({"character references in the base64 text",
                     with([](TFixtureForm& f) { f.Binary = TFixtureForm::CharacterReferences; })});
    cases.push_back({"references in base64 broken into lines", with([](TFixtureForm& f) {
                         f.Binary = TFixtureForm::CharacterReferences;
                         f.Base64LineLength = 5;
                     })});
    cases.push_back({"processing instruction inside the base64 text",
                     with([](TFixtureForm& f) { f.Binary = TFixtureForm::ProcessingInstruction; })});
    cases.push_back({"types and kinds through parameter groups", with([](TFixtureForm& f) { f.ParamGroups = true; })});
    cases.push_back({"parameter groups, prefixed names, comments in broken base64", with([](TFixtureForm& f) {
                         f.ParamGroups = true;
                         f.Prefix = "mzml:";
                         f.Binary = TFixtureForm::Comment;
                         f.Base64LineLength = 7;
                     })});
    // Larger than two search blocks, holding spectrum tags of its own.
    cases.push_back({"comment of 3 MB in the header", with([](TFixtureForm& f) { f.HeaderComment = 3 << 20; })});
    cases.push_back({"spectra without an id", TFixtureForm(), true});
    for (const Case& c : cases)
        for (const bool indexed : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (indexed ? ", indexed" : ""));
            std::vector<TFixtureSpectrum> spectra = FormSpectra();
            for (TFixtureSpectrum& s : spectra)
                s.NoId = c.noId;
            TFixtureForm form = c.form;
            form.Indexed = indexed;
            const QString path = Write("variant.mzML", MakeMzML(spectra, form));
            std::unique_ptr<TMzMLAnalysis> opened;
            const std::string e = ErrorOf([&] { opened = std::make_unique<TMzMLAnalysis>(path); });
            if (!e.empty()) {
                ADD_FAILURE() << e;
                continue;
            }
            const TMzMLAnalysis& a = *opened;
            EXPECT_EQ(a.UsedIndex(), indexed);
            if (a.SpectrumCount() != 2) {
                ADD_FAILURE() << "lists " << a.SpectrumCount() << " spectra";
                continue;
            }
            EXPECT_EQ(a.SpectrumName(2), c.noId ? "Spectrum 2" : "scan=2");
            ExpectPeaks(PeaksOf(a, 1), kForm1);
            ExpectPeaks(PeaksOf(a, 2), kForm2);
        }
}

// Damage inside one spectrum: refused naming file and spectrum, while the
// other spectrum still reads.
TEST_F(MzMLFile, DamagedSpectraAreRefusedNamingFileAndSpectrum)
{
    struct Case {
        const char* name;
        std::function<void(TFixtureSpectrum&)> damage;
        bool paramGroups;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"0 values stated, zlib data held", [](TFixtureSpectrum& s) { s.DefaultArrayLength = 0; }, false,
         "the m/z array is damaged: it holds data where the spectrum states 0 values"},
        {"0 values stated, plain data held",
         [](TFixtureSpectrum& s) {
             s.DefaultArrayLength = 0;
             s.Arrays[0].Zlib = s.Arrays[1].Zlib = false;
         },
         false, "it holds data where the spectrum states 0 values"},
        {"array length 0, data held",
         [](TFixtureSpectrum& s) {
             s.Arrays[1].ArrayLength = 0;
             s.Arrays[1].Zlib = false;
         },
         false, "the intensity array is damaged: it holds data where the spectrum states 0 values"},
        {"a byte after the zlib data", [](TFixtureSpectrum& s) { s.Arrays[1].ZlibTrailer = "x"; }, false,
         "the intensity array is damaged: 1 byte follows the end of its zlib data"},
        {"a second zlib stream after the first",
         [](TFixtureSpectrum& s) {
             // The packed form of one more value, as a writer that appends
             // would leave it.
             const QByteArray more = QByteArray::fromBase64(EncodeFixtureArray(FixtureArray("MS:1000514", {7}, 64)).c_str());
             s.Arrays[1].ZlibTrailer = more.toStdString();
         },
         false, "bytes follow the end of its zlib data"},
        {"a group the file does not hold",
         [](TFixtureSpectrum&) {}, true, nullptr},
        {"profile term through a group", [](TFixtureSpectrum& s) { s.Profile = true; }, true, "holds profile data"},
        {"resolution 1e-300",
         [](TFixtureSpectrum& s) {
             s.Arrays.push_back(FixtureArray("MS:1000786", {20000, 1e-300, 30000, 30000}, 64, true, "resolution"));
         },
         false, "peak 2: the resolution 1e-300 gives no peak width"},
        {"resolution 0.5",
         [](TFixtureSpectrum& s) {
             s.Arrays.push_back(FixtureArray("MS:1000786", {20000, 20000, 30000, 0.5}, 64, true, "resolution"));
         },
         false, "peak 4: the resolution 0.5 gives no peak width"},
        {"negative resolution",
         [](TFixtureSpectrum& s) {
             s.Arrays.push_back(FixtureArray("MS:1000786", {-20000, 20000, 30000, 5}, 64, true, "resolution"));
         },
         false, "peak 1: the resolution -20000 gives no peak width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TFixtureSpectrum> spectra = FormSpectra();
        c.damage(spectra[1]);
        TFixtureForm form;
        form.ParamGroups = c.paramGroups;
        for (const bool indexed : {true, false}) {
            form.Indexed = indexed;
            QByteArray bytes = MakeMzML(spectra, form);
            const char* says = c.says;
            if (!says) {
                // The second spectrum's m/z array refers to a group the
                // header does not hold.
                const qsizetype array = bytes.indexOf("<binaryDataArray ", bytes.indexOf("<spectrum index=\"1\""));
                const qsizetype ref = bytes.indexOf("<referenceableParamGroupRef ref=\"", array) + 33;
                ASSERT_GT(ref, array);
                bytes.replace(ref, bytes.indexOf('"', ref) - ref, "nogroup");
                says = "the parameter group \"nogroup\" it refers to is not in the file";
            }
            TMzMLAnalysis a(Write("bad.mzML", bytes));
            const std::string e = ErrorOf([&] { a.PeakList(2); });
            EXPECT_NE(e.find(says), std::string::npos) << e;
            EXPECT_NE(e.find("pectrum \"scan=2\" of \"bad.mzML\""), std::string::npos) << e;
            ExpectPeaks(PeaksOf(a, 1), kForm1);
        }
    }
}

// A spectrum that states 0 values and holds none is empty, whether its text
// is empty or a zlib stream of nothing (msconvert writes the latter).
TEST_F(MzMLFile, EmptySpectraReadAsEmpty)
{
    for (const bool zlib : {true, false}) {
        SCOPED_TRACE(zlib ? "zlib" : "plain");
        TFixtureSpectrum empty = FixtureSpectrum("empty", {}, {});
        empty.Arrays[0].Zlib = empty.Arrays[1].Zlib = zlib;
        ASSERT_EQ(EncodeFixtureArray(empty.Arrays[0]).empty(), !zlib);
        TMzMLAnalysis a(Write("empty.mzML", MakeMzML({empty, FormSpectra()[0]})));
        EXPECT_TRUE(PeaksOf(a, 1).empty());
        ExpectPeaks(PeaksOf(a, 2), kForm1);
    }
}

// Three spectra whose values every reading below must give back.
std::vector<TFixtureSpectrum> ThreeFormSpectra()
{
    std::vector<TFixtureSpectrum> s = FormSpectra();
    s.push_back(FixtureSpectrum("scan=3", {700.5, 701.5}, {8, 16}));
    return s;
}
const TKnownPeaks kForm3 = {{700.5, 701.5}, {8, 16}};

// The index is held against the file: against the spectrum count the file
// states, against repeated places, and entry by entry when a spectrum is
// read. What it gets wrong is found by searching the file, and reopening the
// file reads it as well.
TEST_F(MzMLFile, IndexIsHeldAgainstTheFile)
{
    const QByteArray good = MakeMzML(ThreeFormSpectra());
    const qsizetype first = good.indexOf("<spectrum index=\"0\"");
    struct Case {
        const char* name;
        std::function<bool(int, std::string&, long long&)> change;
        bool usedIndex;
    };
    const std::vector<Case> cases = {
        {"middle entry left out", [](int k, std::string&, long long&) { return k != 1; }, false},
        {"last entry left out", [](int k, std::string&, long long&) { return k != 2; }, false},
        {"middle entry one byte off",
         [](int k, std::string&, long long& at) {
             at += k == 1;
             return true;
         },
         true},
        {"middle entry at the first spectrum",
         [&](int k, std::string&, long long& at) {
             if (k == 1)
                 at = first;
             return true;
         },
         false},
        {"middle entry at the end of the first spectrum",
         [&](int k, std::string&, long long& at) {
             if (k == 1)
                 at = good.indexOf("</spectrum>", first);
             return true;
         },
         true},
        {"first and middle entries swapped",
         [&](int k, std::string&, long long& at) {
             static long long firstAt = 0;
             if (k == 0)
                 firstAt = at, at = good.indexOf("<spectrum index=\"1\"");
             else if (k == 1)
                 at = firstAt;
             return true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write("index.mzML", ChangeFixtureIndex(good, c.change));
        for (int reopen = 0; reopen < 2; ++reopen) {
            TMzMLAnalysis a(path);
            EXPECT_EQ(a.UsedIndex(), c.usedIndex);
            if (a.SpectrumCount() != 3) {
                ADD_FAILURE() << "lists " << a.SpectrumCount() << " spectra";
                break;
            }
            EXPECT_EQ(a.SpectrumName(1), "scan=1");
            EXPECT_EQ(a.SpectrumName(2), "scan=2");
            EXPECT_EQ(a.SpectrumName(3), "scan=3");
            // The wrong entry first, then the others after the search.
            ExpectPeaks(PeaksOf(a, 2), kForm2);
            ExpectPeaks(PeaksOf(a, 1), kForm1);
            ExpectPeaks(PeaksOf(a, 3), kForm3);
        }
    }
}

TEST_F(MzMLFile, IndexEntryOfASpectrumTheFileDoesNotHoldIsNamed)
{
    const QString path = Write("ghost.mzML", ChangeFixtureIndex(MakeMzML(ThreeFormSpectra()),
                                                                [](int k, std::string& id, long long&) {
                                                                    if (k == 1)
                                                                        id = "scan=9";
                                                                    return true;
                                                                }));
    TMzMLAnalysis a(path);
    ASSERT_EQ(a.SpectrumCount(), 3);
    const std::string e = ErrorOf([&] { a.PeakList(2); });
    EXPECT_NE(e.find("The index of \"ghost.mzML\" lists spectrum \"scan=9\", which the file does not hold"),
              std::string::npos)
        << e;
    ExpectPeaks(PeaksOf(a, 3), kForm3);
}

// A tail whose "indexListOffset>" is followed by no "<": the number's end
// is not searched for outside the tail (the fuzz seed
// index_offset_without_end_tag.mzML shows the read before the buffer under
// the sanitizers).
TEST_F(MzMLFile, IndexOffsetWithoutItsEndTagIsNoIndex)
{
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n<mzML>" + QByteArray(70'000, ' ') +
                             "indexListOffset>indexListOffset>12 mzML>";
    TMzMLAnalysis a(Write("tail.mzML", bytes));
    EXPECT_FALSE(a.UsedIndex());
    EXPECT_EQ(a.SpectrumCount(), 0);
}

// Exactly the limit is read, every value as encoded; one peak more is
// refused before anything is decoded.
TEST_F(MzMLFile, SpectrumOfExactlyThePeakLimitIsReadAndOneMoreIsRefused)
{
    const std::size_t limit = static_cast<std::size_t>(TMzMLAnalysis::MaxPeaks);
    std::vector<double> mz(limit + 1), intensity(limit + 1);
    for (std::size_t k = 0; k <= limit; ++k) {
        mz[k] = 100 + static_cast<double>(k) / 1024;
        intensity[k] = static_cast<double>(k % 4096);
    }
    TFixtureSpectrum atLimit = FixtureSpectrum("limit", std::vector<double>(mz.begin(), mz.end() - 1),
                                               std::vector<double>(intensity.begin(), intensity.end() - 1));
    TFixtureSpectrum beyond = FixtureSpectrum("beyond", mz, intensity);
    for (TFixtureSpectrum* s : {&atLimit, &beyond})
        s->Arrays[0].Zlib = s->Arrays[1].Zlib = false;
    TMzMLAnalysis a(Write("limit.mzML", MakeMzML({atLimit, beyond})));

    const std::vector<TLinkPeak> peaks = a.PeakList(1);
    ASSERT_EQ(peaks.size(), limit);
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < limit; ++k)
        wrong += peaks[k].Mz != mz[k] || peaks[k].Intensity != intensity[k];
    EXPECT_EQ(wrong, 0u);

    const std::string e = ErrorOf([&] { a.PeakList(2); });
    EXPECT_NE(e.find("states " + std::to_string(limit + 1) + " values, more than this program reads (" +
                     std::to_string(limit) + ")"),
              std::string::npos)
        << e;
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
