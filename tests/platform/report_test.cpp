/*
 * Exercises the report engine from template to output. A layout held as XML is loaded into
 * template pages, and named objects are then found and edited there. PrepareReport copies the
 * template into prepared pages, calling OnBeforePrint on each visible object. The prepared pages
 * are rendered into images, exported to PDF or shown in a print preview. The fixture loads kLayout
 * into a fresh TReport beside a new temporary folder before every test, so each test starts from
 * the same two-page template. PDF output is read back through PdfText and PdfInfo, and the shipped
 * .fr3 templates are loaded from beside the test executable.
 */
#include "platform/file_dialog.h"
#include "platform/pdf_metadata.h"
#include "platform/report.h"
#include "qt_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two pages of 100 x 50 mm. The first holds one object of each kind the tests need: a framed,
// bold, centred title; a wrapped, italic, red body aligned right and bottom; a framed picture with
// no file; and an unnamed 1 mm line at y = 45 mm. The second holds a single text, so tests can see
// objects of a later page being found and printed.
const QByteArray kLayout = R"(<?xml version="1.0"?>
<report author="Lab">
  <page width="100" height="50">
    <text name="Title" x="10" y="5" width="80" height="8" size="14" bold="true" align="center" valign="center" frame="true">Default title</text>
    <text name="Body" x="10" y="15" width="40" height="20" wrap="true" italic="true" align="right" valign="bottom" color="#ff0000">old</text>
    <picture name="Pic" x="60" y="15" width="30" height="20" frame="true"/>
    <line x1="0" y1="45" x2="100" y2="45" width="1"/>
  </page>
  <page width="100" height="50">
    <text name="Second" x="0" y="0" width="50" height="10">page two</text>
  </page>
</report>)";

// A page drawn into an image of its size at `pxPerMm`.
QImage RenderToImage(const TReportPage& page, double pxPerMm)
{
    // The pixel size is the page size in millimetres times pxPerMm, truncated to int: at 4 px/mm
    // the 100 x 50 mm page gives 400 x 200 px.
    QImage image(static_cast<int>(page.Size.width() * pxPerMm), static_cast<int>(page.Size.height() * pxPerMm),
                 QImage::Format_RGB32);
    // A white background lets the tests tell drawn ink from pixels nothing touched.
    image.fill(Qt::white);
    QPainter painter(&image);
    // The target rectangle is the whole image, so one page millimetre covers pxPerMm pixels in
    // each direction.
    TReport::RenderPage(painter, page, QRectF(QPointF(0, 0), QSizeF(image.size())));
    return image;
}

// Each test gets its own temporary folder and a report already loaded from kLayout. SetUp stops
// the test if either fails, printing the loader's reason.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(report.LoadFromXml(kLayout)) << report.LastError().toStdString();
    }
    // Absolute path of a name inside the temporary folder, which QTemporaryDir removes when the
    // fixture is destroyed.
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    TReport report;
};

} // namespace

// Layout attributes map onto fields: align and valign combine into one Qt::Alignment, the colour
// string becomes a QColor, and sizes stay in millimetres.
TEST_F(ReportTest, LoadsPagesAndObjectsWithTheirAttributes)
{
    ASSERT_EQ(report.TemplatePages().size(), 2u);
    EXPECT_EQ(report.TemplatePages()[0].Size, QSizeF(100, 50));
    EXPECT_EQ(report.Author, "Lab");

    const TReportObject* title = report.FindObject("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->IsText());
    EXPECT_EQ(title->Bounds, QRectF(10, 5, 80, 8));
    EXPECT_EQ(title->FontSize, 14);
    EXPECT_TRUE(title->Bold);
    EXPECT_TRUE(title->Frame);
    EXPECT_EQ(title->Alignment, Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(title->Text, "Default title");

    const TReportObject* body = report.FindObject("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->WordWrap);
    EXPECT_TRUE(body->Italic);
    EXPECT_EQ(body->Alignment, Qt::AlignRight | Qt::AlignBottom);
    EXPECT_EQ(body->Color, QColor(255, 0, 0));

    const TReportObject* pic = report.FindObject("Pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(pic->IsPicture());
    // 30 x 20 mm at 96 dpi.
    EXPECT_EQ(pic->PixelSize(), QSize(113, 76));

    // Lookup reaches objects on every page, not only the first; an unknown or empty name gives
    // null.
    EXPECT_NE(report.FindObject("Second"), nullptr);
    EXPECT_EQ(report.FindObject("Nothing"), nullptr);
    EXPECT_EQ(report.FindObject(""), nullptr);
}

// SetMemoText stores the text verbatim, tab included. It returns false and leaves the object
// untouched when the name is unknown or names a picture.
TEST_F(ReportTest, TextIsSetOnTextObjectsOnly)
{
    EXPECT_TRUE(report.SetMemoText("Body", "new\ttext"));
    EXPECT_EQ(report.FindObject("Body")->Text, "new\ttext");
    EXPECT_FALSE(report.SetMemoText("Pic", "x"));
    EXPECT_TRUE(report.FindObject("Pic")->Text.isEmpty());
    EXPECT_FALSE(report.SetMemoText("Missing", "x"));
}

// A failed load leaves no template behind and names the file in LastError. PrepareReport then
// returns false, since there is nothing to copy.
TEST_F(ReportTest, MissingFileGivesFalseAndAnEmptyTemplate)
{
    EXPECT_FALSE(report.LoadFromFile(Path("none.fr3")));
    EXPECT_TRUE(report.LastError().contains("none.fr3"));
    EXPECT_TRUE(report.TemplatePages().empty());
    EXPECT_EQ(report.FindObject("Title"), nullptr);
    EXPECT_FALSE(report.PrepareReport());
}

TEST_F(ReportTest, DamagedLayoutsAreRefusedWithTheLine)
{
    struct Case {
        const char* xml;
        const char* error;
    } cases[] = {
        {"<report><page><text x=\"a\"/></page></report>", "line 1"},
        {"<report>\n<page>\n<circle/></page></report>", "line 3: unknown object <circle>"},
        {"<layout/>", "not a report layout"},
        {"<report></report>", "no page"},
        {"<report><page><text align=\"middle\"/></page></report>", "align"},
        {"<report><page width=\"-5\"/></report>", "width"},
        {"<report><page><text>unclosed</page></report>", "line 1"},
        {"<report><page><picture file=\"../x.png\"/></page></report>", "cannot be read"},
        {"", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // dir.path() is the folder pictures are looked up in, so ../x.png points outside it and
        // must fail as unreadable.
        EXPECT_FALSE(report.LoadFromXml(c.xml, dir.path()));
        EXPECT_TRUE(report.LastError().contains(c.error)) << report.LastError().toStdString();
        EXPECT_TRUE(report.TemplatePages().empty());
    }
}

TEST_F(ReportTest, TemplatePicturesComeOnlyFromTheTemplatesFolderWhateverTheLinks)
{
    // templates/ holds the template and its pictures; a picture elsewhere
    // must not be reached through a link inside templates/.
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("templates") && root.mkpath("elsewhere"));
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(Path("templates/logo.png")));
    ASSERT_TRUE(red.save(Path("elsewhere/secret.png")));
    // An absolute link inside templates/ whose target lies outside it.
    ASSERT_TRUE(QFile::link(Path("elsewhere/secret.png"), Path("templates/outside.png")));
    // A relative link, resolved from templates/, whose target again lies outside.
    ASSERT_TRUE(QFile::link("../elsewhere/secret.png", Path("templates/relative.png")));
    // A link that stays inside templates/, so the picture must still load through it.
    ASSERT_TRUE(QFile::link(Path("templates/logo.png"), Path("templates/inside.png")));
    // A linked subfolder: sub/secret.png lies inside templates/ by name but resolves into
    // elsewhere/.
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path("templates/sub")));
    // The folder itself may be reached through a link.
    ASSERT_TRUE(QFile::link(Path("templates"), Path("linked")));
    // Builds a one-picture layout that names the given file.
    const auto layout = [](const char* file) {
        return QByteArray("<report><page><picture name=\"P\" width=\"10\" height=\"10\" file=\"") + file +
               "\"/></page></report>";
    };
    const struct {
        const char* file;
        bool loads;
    } cases[] = {
        {"logo.png", true},   {"inside.png", true},         {"outside.png", false},
        {"relative.png", false}, {"sub/secret.png", false}, {"missing.png", false},
    };
    // Every case runs twice, once from the real folder and once from a link to it. The expected
    // outcome must be the same both ways.
    for (const QString& folder : {Path("templates"), Path("linked")})
        for (const auto& c : cases) {
            SCOPED_TRACE(folder.toStdString() + " " + c.file);
            EXPECT_EQ(report.LoadFromXml(layout(c.file), folder), c.loads) << report.LastError().toStdString();
            // The picture is checked by its red pixel, so the test knows the named file was read
            // and not merely that loading succeeded.
            if (c.loads)
                EXPECT_EQ(report.FindObject("P")->Image.pixelColor(1, 1), QColor(Qt::red));
            else
                EXPECT_TRUE(report.LastError().contains("cannot be read")) << report.LastError().toStdString();
        }
}

// BitmapScale(4) asks for four times the object's pixel size. The returned factor k must keep
// ceil(w*k) * ceil(h*k) within MaxBitmapPixels. Modest areas get the full factor, while large ones
// get a smaller factor that still uses over 90 percent of the bound.
TEST(ReportObject, BitmapsOfPicturesAreBoundedInPixels)
{
    const struct {
        double widthMm, heightMm;
        double scale; // the wanted factor that comes back
    } cases[] = {
        {170, 60, 4},       // a chart on a page: at print resolution
        {1000, 1000, 0},    // a square metre: less
        {5000, 5000, 0},    // the largest page: less still
        {5000, 1, 4},       // a thin strip keeps its resolution as far as the bound allows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widthMm << " x " << c.heightMm);
        TReportObject o;
        o.Kind = TReportObject::TKind::Picture;
        o.Bounds = QRectF(0, 0, c.widthMm, c.heightMm);
        const double k = o.BitmapScale(4);
        ASSERT_GT(k, 0);
        const QSize size = o.PixelSize();
        // Each side is rounded up, as a bitmap of that scale would need whole pixels.
        EXPECT_LE(std::ceil(size.width() * k) * std::ceil(size.height() * k),
                  static_cast<double>(TReportObject::MaxBitmapPixels));
        if (c.scale > 0)
            EXPECT_DOUBLE_EQ(k, c.scale);
        else
            EXPECT_GT(std::ceil(size.width() * k) * std::ceil(size.height() * k),
                      0.9 * static_cast<double>(TReportObject::MaxBitmapPixels));
    }
    // Default bounds are empty, and the scale for an empty picture is exactly 0.
    TReportObject none;
    none.Kind = TReportObject::TKind::Picture;
    EXPECT_EQ(none.BitmapScale(4), 0);
}

// OnBeforePrint sees the prepared copies in page and object order, with the unnamed line as an
// empty name. Text edits and drawn pictures land only in PreparedPages; the template keeps its
// text and an empty Svg.
TEST_F(ReportTest, BeforePrintSeesEveryObjectOnceInOrderAndChangesOnlyThePreparedCopy)
{
    QStringList seen;
    report.OnBeforePrint = [&](TReportObject& o) {
        seen << o.Name;
        if (o.Name == "Pic")
            o.DrawPicture([](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::blue); });
        if (o.Name == "Title")
            o.Text = "changed";
    };
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(seen, QStringList({"Title", "Body", "Pic", "", "Second"}));
    EXPECT_EQ(report.PreparedPages()[0].Objects[0].Text, "changed");
    EXPECT_FALSE(report.PreparedPages()[0].Objects[2].Svg.isEmpty());
    EXPECT_EQ(report.FindObject("Title")->Text, "Default title");
    EXPECT_TRUE(report.FindObject("Pic")->Svg.isEmpty());

    // A second prepare replaces the pages of the first.
    report.OnBeforePrint = nullptr;
    ASSERT_TRUE(report.PrepareReport());
    // Still two pages, not four: the earlier prepared pages are replaced, not appended to.
    EXPECT_EQ(report.PreparedPages().size(), 2u);
    EXPECT_EQ(report.PreparedPages()[0].Objects[0].Text, "Default title");
}

TEST_F(ReportTest, RenderPlacesLinesAndPicturesWhereTheLayoutSays)
{
    report.OnBeforePrint = [](TReportObject& o) {
        if (o.IsPicture())
            o.DrawPicture([](QPainter& p, const QRectF& r) { p.fillRect(r, QColor(0, 0, 255)); });
    };
    report.PrepareReport();
    const QImage image = RenderToImage(report.PreparedPages()[0], 4); // 400 x 200
    // The 1 mm line at y = 45 mm covers rows 178..182, and nothing far off.
    EXPECT_EQ(image.pixelColor(200, 180), QColor(Qt::black));
    // Ten pixels (2.5 mm) above the line stays white.
    EXPECT_EQ(image.pixelColor(200, 170), QColor(Qt::white));
    // The picture fills 60..90 x 15..35 mm: 240..360 x 60..140 px.
    EXPECT_EQ(image.pixelColor(300, 100), QColor(0, 0, 255));
    // Four pixels (1 mm) beyond each edge of the picture must stay white, so the picture is
    // neither shifted nor stretched.
    EXPECT_EQ(image.pixelColor(236, 100), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(364, 100), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(300, 56), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(300, 144), QColor(Qt::white));
}

// The 800 x 200 target is twice as wide as the page's 2:1 shape. The height limits the scale to 4
// px/mm, as in the test above, and everything right of 400 px stays untouched.
TEST_F(ReportTest, RenderKeepsThePageProportionsInAWiderTarget)
{
    report.PrepareReport();
    QImage image(800, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TReport::RenderPage(painter, report.PreparedPages()[0], QRectF(0, 0, 800, 200));
    }
    // 4 px per mm as above; nothing right of the page's 400 px.
    EXPECT_EQ(image.pixelColor(200, 180), QColor(Qt::black));
    // This starts 10 px right of the page's edge, at 410, and samples every tenth column along the
    // line's row.
    for (int x = 410; x < 800; x += 10)
        ASSERT_EQ(image.pixelColor(x, 180), QColor(Qt::white)) << x;
}

// Exports the two-page report and reads it back: PdfText gives the content, and PdfInfo gives the
// info dictionary and, with -meta, the XMP stream. Title and subject contain parentheses, a
// backslash, an en dash and µ, so escaping and UTF-8 are checked in both places.
TEST_F(ReportTest, PdfHoldsTheTextsAndTheDocumentData)
{
    report.SetMemoText("Body", "C6H12O6 180.06339");
    report.PrepareReport();
    TPdfExport info;
    info.Title = "Sample (A) \\ 1";
    info.Author = "QVX Elemental Results";
    info.Subject = QString::fromUtf8("Results for Sample (A) \\ 1 – µg");
    info.FileName = "ignored";
    const QString file = Path("out.pdf");
    ASSERT_TRUE(report.ExportPdf(file, info)) << report.LastError().toStdString();

    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains("Default title")) << text.toStdString();
    EXPECT_TRUE(text.contains("C6H12O6 180.06339"));
    EXPECT_TRUE(text.contains("page two"));
    // A form feed separates pages in the extracted text, so its presence shows a second page.
    EXPECT_TRUE(text.contains("\f")) << "two pages";

    const QString pdfInfo = PdfInfo(file);
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Title:\\s+Sample \\(A\\) \\\\ 1\n"))) << pdfInfo.toStdString();
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Author:\\s+QVX Elemental Results\n")));
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression(QString::fromUtf8("Subject:\\s+Results for Sample \\(A\\) \\\\ 1 – µg\n"))));
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Creator:\\s+QVX\n")));
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Pages:\\s+2\n")));
    // 100 x 50 mm at 72 points per inch is 283.46 x 141.73 pt, shown rounded as 283 x 142.
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Page size:\\s+283 x 142 pts")))
        << pdfInfo.toStdString();

    const QString xmp = PdfInfo(file, {"-meta"});
    EXPECT_TRUE(xmp.contains("<dc:creator><rdf:Seq><rdf:li>QVX Elemental Results</rdf:li>")) << xmp.toStdString();
    EXPECT_TRUE(xmp.contains(QString::fromUtf8("Results for Sample (A) \\ 1 – µg")));
    EXPECT_TRUE(xmp.contains("<xmp:CreatorTool>QVX</xmp:CreatorTool>"));
}

// An export either fully replaces the target or leaves everything as it was. A missing folder is
// not created, a folder in the way is left alone with nothing beside it, and an older, larger file
// is overwritten whole.
TEST_F(ReportTest, PdfIsWrittenWholeOrNotAtAll)
{
    report.PrepareReport();
    // A folder that does not exist: nothing is written, the reason is kept.
    EXPECT_FALSE(report.ExportPdf(Path("no/such/folder/x.pdf"), TPdfExport{}));
    EXPECT_TRUE(report.LastError().contains("x.pdf"));
    EXPECT_FALSE(QFile::exists(Path("no")));
    // A name that cannot be replaced by a file (a folder of that name):
    // the folder stays as it was and no temporary file is left beside it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("taken.pdf/inner"));
    EXPECT_FALSE(report.ExportPdf(Path("taken.pdf"), TPdfExport{}));
    // Only taken.pdf remains in the temporary folder, so no partial or temporary file was left
    // next to it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"taken.pdf"}));
    EXPECT_EQ(QDir(Path("taken.pdf")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"inner"}));
    // A good export replaces an older file completely.
    {
        QFile f(Path("old.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 200000 bytes is far more than this small report's PDF, so any old tail left after the
        // new data would show up as x's.
        f.write(QByteArray(200000, 'x'));
    }
    ASSERT_TRUE(report.ExportPdf(Path("old.pdf"), TPdfExport{}));
    QFile f(Path("old.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    EXPECT_TRUE(data.startsWith("%PDF-"));
    EXPECT_TRUE(data.endsWith("%%EOF\n"));
    EXPECT_FALSE(data.contains("xxxxxxxx"));
}

// Without PrepareReport there are no prepared pages, so the export fails and creates no file.
TEST_F(ReportTest, ExportWithoutAPreparedReportIsRefused)
{
    EXPECT_FALSE(report.ExportPdf(Path("x.pdf"), TPdfExport{}));
    EXPECT_FALSE(QFile::exists(Path("x.pdf")));
}

// SafePdfPath keeps whatever was typed as one file in the chosen folder. Slashes, backslashes,
// colons, tabs and newlines become underscores, and a name that is empty, blank or only ".."
// becomes report.pdf. ".pdf" is appended unless the name already ends in it, in any letter case.
// Example: "../x" becomes ".._x.pdf", a plain name that cannot climb out of /out.
TEST(SafePdfPath, TypedNamesStayInTheChosenFolder)
{
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"QVX_Elemental_Results_for_Sample 7", "/out/QVX_Elemental_Results_for_Sample 7.pdf"},
        {"QVX_Elemental_Results_for_../../etc/passwd", "/out/QVX_Elemental_Results_for_.._.._etc_passwd.pdf"},
        {"../x", "/out/.._x.pdf"},
        {"a\\b:c", "/out/a_b_c.pdf"},
        {"..", "/out/report.pdf"},
        {"", "/out/report.pdf"},
        {"  ", "/out/report.pdf"},
        {"tab\there\n", "/out/tab_here_.pdf"},
        {"done.PDF", "/out/done.PDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(SafePdfPath("/out", QString::fromUtf8(c.typed)), QString::fromUtf8(c.expected));
    }
}

// For each of these three inputs, which lack a usable PDF header, trailer or cross-reference,
// AddPdfDocumentInfo must return the data byte for byte rather than alter it.
TEST(PdfDocumentInfo, AFileWithoutAReadableTrailerIsLeftAsItIs)
{
    const TPdfDocumentInfo info{"t", "a", "s", "c", "p", QDateTime::currentDateTimeUtc()};
    for (const QByteArray& data : {QByteArray(), QByteArray("%PDF-1.4\nno trailer"),
                                   QByteArray("trailer << /Root 1 0 R >> startxref 10")})
        EXPECT_EQ(AddPdfDocumentInfo(data, info), data);
}

// The templates shipped beside the executable must hold every object the tools fill, each of the
// right kind. Pictures must be wider than 100 px, and every object must lie on its page.
TEST(ShippedTemplates, HoldEveryObjectTheToolsFill)
{
    struct Case {
        const char* file;
        QStringList texts;
        QStringList pictures;
    } cases[] = {
        {"QVX_AccuReport.fr3",
         {"Name", "Supplier", "Filename", "Group", "Instrument", "IonMethod", "MatchMethod", "Resolution",
          "SubstInlet", "RefInlet", "RefCompound", "Comment", "OrtDatum"},
         {"FitPic1", "FitPic2", "FitPic3", "FitPic4"}},
        {"QVX_LableChecker.fr3",
         {"QVXVersion", "Formula", "Mass", "DiffValue", "ErrorSum", "Error", "Memo", "MemoMassList"},
         {"DistributionUnlabelled", "DistributionFitted"}},
    };
    // Four numbered result rows of six fields each, MeasMass1 to IsoDistFit4, add 24 text names to
    // the first template.
    for (int k = 1; k <= 4; ++k)
        for (const char* field : {"MeasMass", "CalcMass", "MolFormula", "DevMMU", "DevPPM", "IsoDistFit"})
            cases[0].texts << QString(field) + QString::number(k);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TReport report;
        ASSERT_TRUE(report.LoadFromFile(QApplication::applicationDirPath() + "/" + c.file))
            << report.LastError().toStdString();
        for (const QString& name : c.texts) {
            const TReportObject* o = report.FindObject(name);
            ASSERT_NE(o, nullptr) << name.toStdString();
            EXPECT_TRUE(o->IsText()) << name.toStdString();
        }
        for (const QString& name : c.pictures) {
            const TReportObject* o = report.FindObject(name);
            ASSERT_NE(o, nullptr) << name.toStdString();
            EXPECT_TRUE(o->IsPicture()) << name.toStdString();
            EXPECT_GT(o->PixelSize().width(), 100);
        }
        // Every object lies on the sheet.
        for (const TReportPage& page : report.TemplatePages())
            for (const TReportObject& o : page.Objects) {
                // Both corners are checked, so an object passes only if it lies wholly on the
                // sheet.
                const QRectF sheet(QPointF(0, 0), page.Size);
                EXPECT_TRUE(sheet.contains(o.Bounds.topLeft()) && sheet.contains(o.Bounds.bottomRight()))
                    << o.Name.toStdString();
            }
    }
}

// With the values the tools put into them, every text of the shipped
// templates fits inside its box less the padding: no label runs into the
// value beside it, no caption touches its cell's frame.
TEST(ShippedTemplates, KeepEveryTextInsideItsPadding)
{
    struct Case {
        const char* file;
        std::vector<std::pair<QString, QString>> values; // the longest the tools usually write
    } cases[] = {
        {"QVX_AccuReport.fr3",
         {{"Name", "Sample 2025-0417-B"},
          {"Filename", "20250417_sample_0012.d"},
          {"Instrument", "AutoFlex Speed (Bruker Daltonik)"},
          {"MatchMethod", "HR with internal calibration"},
          {"Resolution", "> 20,000"},
          {"SubstInlet", "ESI Capillary"},
          {"RefInlet", "ESI Capillary"},
          {"RefCompound", "HP-Tune-Mix"},
          {"OrtDatum", "28/12/2025"}}},
        {"QVX_LableChecker.fr3",
         {{"Formula", "C40 H62 N12 O14 S2"}, {"Mass", "1234.56"}, {"DiffValue", "0.012345"}, {"ErrorSum", "0.11"},
          {"Error", "12.34"}}},
    };
    // The same 24 row fields as above, each given a typical value of the longest kind.
    for (int k = 1; k <= 4; ++k) {
        const QString n = QString::number(k);
        for (auto [field, value] : {std::pair{"MeasMass", "1234.56789"}, {"CalcMass", "1234.56842"},
                                    {"MolFormula", "C62 H111 N11 O12 S2"}, {"DevMMU", "12.34"},
                                    {"DevPPM", "123.45"}, {"IsoDistFit", "1000"}})
            cases[0].values.emplace_back(field + n, value);
    }
    // Measured as the PDF is drawn: 1200 pixels per inch.
    QImage device(1, 1, QImage::Format_RGB32);
    // 1200 dpi is 1200 / 0.0254 ≈ 47244 dots per metre. Fonts measured against this image report
    // lengths in 1/1200 inch, which mmPerPixel turns into millimetres.
    device.setDotsPerMeterX(qRound(1200 / 0.0254));
    device.setDotsPerMeterY(qRound(1200 / 0.0254));
    const double mmPerPixel = 25.4 / 1200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TReport report;
        ASSERT_TRUE(report.LoadFromFile(QApplication::applicationDirPath() + "/" + c.file))
            << report.LastError().toStdString();
        for (const auto& [name, value] : c.values)
            ASSERT_TRUE(report.SetMemoText(name, value)) << name.toStdString();
        for (const TReportPage& page : report.TemplatePages())
            for (const TReportObject& o : page.Objects) {
                // Empty texts draw nothing and wrapped ones may break over lines, so only
                // single-line texts are measured.
                if (!o.IsText() || o.Text.isEmpty() || o.WordWrap)
                    continue;
                SCOPED_TRACE(o.Text.toStdString());
                QFont font(o.FontFamily);
                font.setPointSizeF(o.FontSize);
                font.setBold(o.Bold);
                font.setItalic(o.Italic);
                const QFontMetricsF fm(font, &device);
                // TextArea is the object's box less its padding, the space the text has to fit in.
                const QRectF area = o.TextArea();
                EXPECT_LE(fm.horizontalAdvance(o.Text) * mmPerPixel, area.width());
                EXPECT_LE(fm.height() * mmPerPixel, area.height());
            }
    }
}

// The file dialog hook answers instead of a user: it records the suggested start path and returns
// the target. TPendingCall runs once the modal preview is open. It records the zoom mode, triggers
// the PDF action and rejects the dialog, so ShowPreparedReport returns.
TEST_F(ReportTest, PreviewOpensAtTheWholePageAndExportsThePdf)
{
    report.PrepareReport();
    TPdfExport info;
    info.Title = "Preview";
    // FileName contains a slash, which must not survive into the suggested name: the dialog is
    // expected to start at .../from_preview.pdf.
    info.FileName = "from/preview";
    report.PdfExport = &info;
    const QString target = Path("preview.pdf");
    QString suggested;
    SetFileDialogHook([&](const TFileDialogRequest& r) {
        suggested = r.Start;
        return target;
    });
    bool fitted = false, exported = false;
    TPendingCall usePreview([&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        fitted = preview && preview->zoomMode() == QPrintPreviewWidget::FitInView;
        if (auto* pdf = dialog->findChild<QAction*>("actExportPdf")) {
            pdf->trigger();
            exported = QFile::exists(target);
        }
        // Rejecting ends the modal loop that ShowPreparedReport is waiting in.
        dialog->reject();
    });
    report.ShowPreparedReport(nullptr);
    // The hook captures this test's locals by reference, so it is removed before they go out of
    // scope.
    SetFileDialogHook(nullptr);
    EXPECT_TRUE(usePreview.Ran());
    EXPECT_TRUE(fitted);
    EXPECT_TRUE(exported);
    EXPECT_TRUE(suggested.endsWith("/from_preview.pdf")) << suggested.toStdString();
    EXPECT_TRUE(PdfText(target).contains("Default title"));
}

// A hidden object is skipped both by OnBeforePrint and in the prepared pages, and SetObjectVisible
// returns false for an unknown name. Visibility is kept on the template, so showing the object
// again brings it back on the next prepare.
TEST_F(ReportTest, HiddenObjectsAreLeftOutOfThePreparedPages)
{
    EXPECT_TRUE(report.SetObjectVisible("Body", false));
    EXPECT_FALSE(report.SetObjectVisible("Nothing", false));
    QStringList seen;
    report.OnBeforePrint = [&](TReportObject& o) { seen << o.Name; };
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(seen, QStringList({"Title", "Pic", "", "Second"}));
    // The first page's four objects, less the hidden body, leaves 3.
    EXPECT_EQ(report.PreparedPages()[0].Objects.size(), 3u);
    // Shown again, it is printed again.
    report.SetObjectVisible("Body", true);
    report.PrepareReport();
    EXPECT_EQ(report.PreparedPages()[0].Objects.size(), 4u);
}

// The text of a framed box keeps its padding from every side of the frame.
TEST_F(ReportTest, TextKeepsItsPaddingInsideItsFrame)
{
    // Two opposite alignments check the padding at the left and top, then at the right and bottom.
    for (Qt::Alignment align : {Qt::AlignLeft | Qt::AlignTop, Qt::AlignRight | Qt::AlignBottom}) {
        SCOPED_TRACE(int(align));
        TReportPage page;
        page.Size = QSizeF(60, 30);
        TReportObject box;
        box.Bounds = QRectF(10, 10, 40, 10);
        box.Text = "HHHH";
        box.FontSize = 10;
        box.Frame = true;
        box.Alignment = align;
        page.Objects.push_back(box);
        // At 20 px/mm, the 1 mm side padding is 20 px and the 0.5 mm top and bottom padding is 10
        // px.
        const double pxPerMm = 20;
        const QImage image = RenderToImage(page, pxPerMm);
        // The ink inside the frame (the frame's own line is left out).
        const QRect inside(QPoint(qRound(10 * pxPerMm) + 3, qRound(10 * pxPerMm) + 3),
                           QPoint(qRound(50 * pxPerMm) - 3, qRound(20 * pxPerMm) - 3));
        QRect ink;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
        // Some ink must be found, or the bounds checked below would mean nothing.
        ASSERT_FALSE(ink.isNull());
        // At least 1 mm from the sides and 0.5 mm from top and bottom.
        EXPECT_GE(ink.left(), (10 + 1.0) * pxPerMm);
        EXPECT_LE(ink.right(), (50 - 1.0) * pxPerMm);
        // The vertical limits allow one pixel of slack; the horizontal ones allow none.
        EXPECT_GE(ink.top(), (10 + 0.5) * pxPerMm - 1);
        EXPECT_LE(ink.bottom(), (20 - 0.5) * pxPerMm + 1);
    }
}
