#pragma once
// The "Mass List" drop-down of the windows that read peak lists through the
// link: one row per peak, its m/z in fixed notation (and, where the window
// asks for it, the peak's intensity beside it). A row's text is made only
// when the box shows it, so a list of a million peaks costs the box its
// numbers, not a million texts.

#include "engine/mass_peak.h"

#include <QAbstractListModel>

#include <vector>

class QComboBox;

class TMassListModel : public QAbstractListModel {
public:
    // The role that gives a row's m/z text alone (what the mass box takes).
    static constexpr int MzTextRole = Qt::UserRole + 1;

    TMassListModel(int digits, bool showIntensity, QObject* parent = nullptr);

    void SetPeaks(const std::vector<TMassPeak>& peaks);
    void Clear();
    // Row i: "501.253400" or, with the intensity, "501.253400   I 1200"
    // (whole from 100 on, two decimals down to 1, three digits below).
    QString MzText(int row) const;
    QString RowText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // QComboBox::clear() empties the model through this.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    std::vector<double> FMz;
    std::vector<double> FIntensity;
    int FDigits;
    bool FShowIntensity;
};

// Gives `box` a mass-list model (the box owns it) and lists its popup rows
// at one height, so that opening a long list measures no row.
TMassListModel* UseMassListModel(QComboBox* box, int digits, bool showIntensity);
