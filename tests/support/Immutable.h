// Marks a file or folder immutable for a test, so that even root can neither rename, change nor
// delete it (nor, for a folder, anything in it); undone at the end.
#pragma once

#include <QProcess>
#include <QString>

namespace torvelle::test {

class Immutable {
public:
    explicit Immutable(QString path) : path_(std::move(path)) {
        ok_ = QProcess::execute("chattr", {"+i", path_}) == 0;
    }
    ~Immutable() {
        if (ok_)
            QProcess::execute("chattr", {"-i", path_});
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

} // namespace torvelle::test
