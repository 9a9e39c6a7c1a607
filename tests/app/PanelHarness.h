// SPDX-License-Identifier: MIT
// Runs the real panel dialog modally through the framework and lets a test work it as a person
// would: type into fields, press buttons, read what the fields show, and see every message box.
#ifndef PANEL_HARNESS_H
#define PANEL_HARNESS_H

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CIoPanelDlg;
class QWidget;

struct MessageBoxSeen {
    QString text;
    QString caption;
    bool operator==(const MessageBoxSeen&) const = default;
};

// The settings a technician types before pressing a button.
struct PanelSettings {
    QString port = "COM1:";
    QString baud = "9600";
    QString address = "1";
    QString diTotal = "8";
    QString doTotal = "8";
};

class Panel {
public:
    explicit Panel(CIoPanelDlg& dialog);

    void Type(int controlId, const QString& text); // replaces the field's text by typing
    void Fill(const PanelSettings& settings);
    void Press(int buttonId);
    QString Text(int controlId) const;
    std::map<int, QString> OutputTexts() const; // the six value and latch fields

    const std::vector<MessageBoxSeen>& MessageBoxes() const { return boxes_; }
    void ForgetMessageBoxes() { boxes_.clear(); }

private:
    QWidget* Control(int controlId) const;

    CIoPanelDlg& dialog_;
    std::vector<MessageBoxSeen> boxes_;
};

// Opens the panel, runs `work` inside its modal loop, then closes it. Message boxes are
// recorded and answered OK instead of shown.
void WithPanel(const std::function<void(Panel&)>& work);

extern const std::vector<int> kOutputFields;

// Names each row of a table of cases after its `name` member.
struct RowName {
    template <class Param> std::string operator()(const Param& test) const {
        return test.param.name;
    }
};

#endif
