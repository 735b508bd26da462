#pragma once
// Starts command lines (power-off, restart) and opens documents with the desktop's viewer.
// Never waits for what it starts; returns false when it could not be started.
#include <QString>

class Shell
{
public:
    virtual ~Shell() = default;
    virtual bool run(const QString& commandLine) = 0;
    virtual bool openDocument(const QString& pathOrUrl) = 0;
};

class ProcessShell final : public Shell
{
public:
    bool run(const QString& commandLine) override;
    bool openDocument(const QString& pathOrUrl) override;
};
