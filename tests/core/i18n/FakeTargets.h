/*
 * Fake dialog and menu targets record what localization code writes into them, so that tests can
 * read the results back from public fields. FakeDialog accepts only the control IDs it was built
 * with when asked HasControl, but it records every text and list it is given, keyed by ID, and
 * counts its SetTitle calls. FakeMenu keeps entry texts by position and command texts only for the
 * command IDs it was built with.
 */
#pragma once
// Recording dialog and menu targets: what a dialog or menu would have shown.

#include "i18n/LocalizerTargets.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kel::test {

struct FakeDialog : PieLang::IDialogTarget {
    explicit FakeDialog(std::set<int> ids) : controls(std::move(ids)) {}

    void SetTitle(const std::string& text) override {
        title = text;
        // The count shows whether SetTitle was called at all, even when the text written equals
        // the starting title.
        ++titleCalls;
    }
    bool HasControl(int id) const override { return controls.count(id) != 0; }
    void SetControlText(int id, const std::string& text) override { texts[id] = text; }
    void SetControlList(int id, const std::vector<std::string>& entries) override {
        lists[id] = entries;
    }

    std::set<int> controls;
    // The starting title is kept unless SetTitle replaces it.
    std::string title = "Dialog";
    int titleCalls = 0;
    std::map<int, std::string> texts;
    std::map<int, std::vector<std::string>> lists;
};

struct FakeMenu : PieLang::IMenuTarget {
    // Every entry starts as "entry", so an entry left untranslated keeps that text.
    FakeMenu(int entryCount, std::set<int> commandIds)
        : entries(entryCount, "entry"), ids(std::move(commandIds)) {}

    void SetEntryText(int position, const std::string& text) override {
        // Negative and past-the-end positions are dropped, so a menu with fewer entries than the
        // file names never grows.
        if (position >= 0 && position < static_cast<int>(entries.size()))
            entries[position] = text;
    }
    void SetCommandText(int commandId, const std::string& text) override {
        // Unknown command IDs are dropped, so commands only ever holds IDs given at construction.
        if (ids.count(commandId))
            commands[commandId] = text;
    }

    std::vector<std::string> entries;
    std::set<int> ids;
    std::map<int, std::string> commands;
};

} // namespace kel::test
