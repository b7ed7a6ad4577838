// The formula view drawn into an image: where each run of text lands.

#include "components/formula_view.h"
#include "engine/formula.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One run of text the view should draw: its top-left corner and font.
struct TRun {
    QString text;
    int x;
    int y;
    int points;
    bool bold;
};

constexpr int kWidth = 250;
constexpr int kHeight = 30;

class FormulaViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.SetColor(Qt::white);
        QPalette pal = view.palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        view.setPalette(pal);
        QFont f("DejaVu Sans");
        f.setPointSize(12);
        view.SetFont(f);
    }

    QImage Render()
    {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        QPainter p(&image);
        view.Render(p, image.size());
        return image;
    }

    static bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 160; }

    static QRect Box(const QImage& image, const TRun& run)
    {
        QFont f("DejaVu Sans");
        f.setPointSize(run.points);
        f.setBold(run.bold);
        const QFontMetrics fm(f, const_cast<QImage*>(&image));
        return QRect(run.x, run.y, fm.horizontalAdvance(run.text), fm.height());
    }

    static int Width(const QImage& image, const QString& text, int points, bool bold)
    {
        return Box(image, {text, 0, 0, points, bold}).width();
    }

    // Every run has ink inside its own box, and the image is exactly what
    // the runs give when drawn at their places.
    static void ExpectRuns(const QImage& image, const std::vector<TRun>& runs)
    {
        QImage expected(image.size(), image.format());
        expected.fill(Qt::white);
        QPainter p(&expected);
        p.setPen(Qt::black);
        for (const TRun& run : runs) {
            const QRect box = Box(image, run);
            bool ink = false;
            for (int y = box.top(); y <= box.bottom() && y < image.height(); ++y)
                for (int x = box.left(); x <= box.right() && x < image.width(); ++x)
                    ink = ink || Ink(image, x, y);
            EXPECT_TRUE(ink) << "no ink for run " << run.text.toStdString() << " at " << run.x << "," << run.y;
            QFont f("DejaVu Sans");
            f.setPointSize(run.points);
            f.setBold(run.bold);
            p.setFont(f);
            p.drawText(run.x, run.y + QFontMetrics(f, &expected).ascent(), run.text);
        }
        p.end();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << "first difference at " << x << "," << y;
    }

    TFormulaView view;
};

// With a 12-point font: symbols at 12 points on top, counts at 6 points
// lowered by 8 pixels, charges at 6 points on top, entries 2.4 pixels apart
// (truncated after each entry).
TEST_F(FormulaViewTest, CountsAreSubscriptsAndEntriesAreSpaced)
{
    MS::TFormula f;
    ASSERT_TRUE(f.Parse("C6H12O6"));
    view.AnzFormel(&f);
    const QImage image = Render();
    std::vector<TRun> runs;
    int x = 0;
    for (const auto& [symbol, count] : {std::pair{"C", "6"}, {"H", "12"}, {"O", "6"}}) {
        runs.push_back({symbol, x, 0, 12, true});
        x += Width(image, symbol, 12, true);
        runs.push_back({count, x, 8, 6, true});
        x += Width(image, count, 6, true);
        x = static_cast<int>(x + 2.4);
    }
    ExpectRuns(image, runs);
    // The subscripts really sit lower than the symbols: nothing of a count
    // reaches the top rows where the symbols start.
    const QRect sub = Box(image, runs[1]);
    for (int y = 0; y < 8; ++y)
        for (int px = sub.left(); px <= sub.right(); ++px)
            EXPECT_FALSE(Ink(image, px, y)) << px << "," << y;
}

TEST_F(FormulaViewTest, EntryKindsDrawTheirOwnRuns)
{
    struct Case {
        const char* formula;
        // Builds the expected runs for the image.
        std::vector<TRun> (*runs)(const QImage&);
    };
    const Case cases[] = {
        // Count 1: the symbol alone.
        {"CH", [](const QImage& im) {
             const int c = Width(im, "C", 12, true);
             return std::vector<TRun>{{"C", 0, 0, 12, true}, {"H", static_cast<int>(c + 2.4), 0, 12, true}};
         }},
        // Count 0: nothing and no gap.
        {"C0H4", [](const QImage& im) {
             const int h = Width(im, "H", 12, true);
             return std::vector<TRun>{{"H", 0, 0, 12, true}, {"4", h, 8, 6, true}};
         }},
        // A carbon-13 label: a small regular 13 at the top, then the bold C.
        {"^13C", [](const QImage& im) {
             const int m = Width(im, "13", 6, false);
             return std::vector<TRun>{{"13", 0, 0, 6, false}, {"C", m, 0, 12, true}};
         }},
        // Charge +2: a small raised 2 followed by a small raised +.
        {"C+2", [](const QImage& im) {
             const int x = static_cast<int>(Width(im, "C", 12, true) + 2.4);
             const int two = Width(im, "2", 6, true);
             return std::vector<TRun>{{"C", 0, 0, 12, true}, {"2", x, 0, 6, true}, {"+", x + two, 0, 6, true}};
         }},
        // Charge 1: only the raised sign.
        {"C-", [](const QImage& im) {
             const int x = static_cast<int>(Width(im, "C", 12, true) + 2.4);
             return std::vector<TRun>{{"C", 0, 0, 12, true}, {"-", x, 0, 6, true}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        MS::TFormula f;
        ASSERT_TRUE(f.Parse(c.formula));
        view.AnzFormel(&f);
        const QImage image = Render();
        ExpectRuns(image, c.runs(image));
    }
}

TEST_F(FormulaViewTest, ChargeSitsRaisedWhereCountsSitLowered)
{
    MS::TFormula f;
    ASSERT_TRUE(f.Parse("H2+2"));
    view.AnzFormel(&f);
    const QImage image = Render();
    auto inkRows = [&](int from, int to) {
        int top = kHeight, bottom = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = from; x < to; ++x)
                if (Ink(image, x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return std::pair{top, bottom};
    };
    const int h = Width(image, "H", 12, true);
    const int two = Width(image, "2", 6, true);
    const int charge = static_cast<int>(h + two + 2.4);
    const auto [subTop, subBottom] = inkRows(h, h + two);
    const auto [chargeTop, chargeBottom] = inkRows(charge, kWidth);
    ASSERT_GE(subBottom, 0);
    ASSERT_GE(chargeBottom, 0);
    EXPECT_GE(subTop, 8);
    EXPECT_LT(chargeTop, 8);
    EXPECT_LT(chargeBottom, subTop + 4);
}

TEST_F(FormulaViewTest, ErrorStateAndBackground)
{
    auto inkCount = [&](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += Ink(image, x, y) ? 1 : 0;
        return n;
    };
    // Never given a formula: the background colour only.
    QImage image = Render();
    EXPECT_EQ(inkCount(image), 0);
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixel(kWidth - 1, kHeight - 1), QColor(Qt::white).rgb());

    MS::TFormula f;
    ASSERT_TRUE(f.Parse("CH4"));
    view.AnzFormel(&f);
    view.SetError(true);
    image = Render();
    ExpectRuns(image, {{"Error", 0, 0, 12, false}});

    // Handing a formula over leaves the error state.
    view.AnzFormel(&f);
    EXPECT_FALSE(view.GetError());
    image = Render();
    const int c = Width(image, "C", 12, true);
    const int h = static_cast<int>(c + 2.4);
    ExpectRuns(image, {{"C", 0, 0, 12, true}, {"H", h, 0, 12, true}, {"4", h + Width(image, "H", 12, true), 8, 6, true}});

    // An empty formula draws nothing, like no formula at all.
    MS::TFormula empty;
    view.AnzFormel(&empty);
    EXPECT_EQ(inkCount(Render()), 0);
}

TEST_F(FormulaViewTest, ColourAndFontProperties)
{
    view.SetColor(QColor(10, 20, 30));
    EXPECT_EQ(view.GetColor(), QColor(10, 20, 30));
    QImage image = Render();
    EXPECT_EQ(image.pixel(5, 5), QColor(10, 20, 30).rgb());

    QFont big("DejaVu Sans");
    big.setPointSize(20);
    view.SetFont(big);
    EXPECT_EQ(view.GetFont().pointSize(), 20);
    // The font size drives the offsets: at 20 points counts drop by 14 pixels.
    view.SetColor(Qt::white);
    MS::TFormula f;
    ASSERT_TRUE(f.Parse("C2"));
    view.AnzFormel(&f);
    QImage tall(kWidth, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&tall);
    view.Render(p, tall.size());
    p.end();
    QFont cf("DejaVu Sans");
    cf.setPointSize(20);
    cf.setBold(true);
    const int c = QFontMetrics(cf, &tall).horizontalAdvance("C");
    QFont sf("DejaVu Sans");
    sf.setPointSize(10);
    sf.setBold(true);
    const QFontMetrics sm(sf, &tall);
    bool above = false, inside = false;
    for (int y = 0; y < 50; ++y)
        for (int x = c; x < c + sm.horizontalAdvance("2"); ++x) {
            if (qGray(tall.pixel(x, y)) >= 160)
                continue;
            above = above || y < 14;
            inside = inside || (y >= 14 && y < 14 + sm.height());
        }
    EXPECT_FALSE(above);
    EXPECT_TRUE(inside);
}

} // namespace
