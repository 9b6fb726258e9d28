#pragma once
// The host's own files, kept in one profile folder:
//   Eudora Settings            the host's settings, in its resource fork
//   Mail Folder/               mailboxes In, Out, Junk, Trash with their tables of contents
//   Eudora Filters, Eudora Nicknames
//   Eudora Items/Plugins/      the plug-in configuration folder
//   Eudora Items/Plugins/Plugin Filters/
//   Spool/                     messages the host hands to translators
//   ems-host.lock              locked by the host that runs on the profile (ProfileLock)

#include "MessageFile.h"

#include <string>

class Profile
{
public:
    explicit Profile(const std::string &root);

    const std::string &root() const { return root_; }
    std::string settingsFile() const { return root_ + "/Eudora Settings"; }
    std::string mailFolder() const { return root_ + "/Mail Folder"; }
    std::string configDir() const { return root_ + "/Eudora Items/Plugins"; }
    std::string pluginFilters() const { return configDir() + "/Plugin Filters"; }
    std::string spoolDir() const { return root_ + "/Spool"; }
    std::string lockFile() const { return root_ + "/ems-host.lock"; }
    // A mailbox by its name below "Mail Folder" (folders separated by "/").
    std::string mailboxPath(const std::string &name) const { return mailFolder() + "/" + name; }

    // The path of a mailbox named below "Mail Folder" (its folders are not made);
    // refuses names that leave the folder or hide the mailbox.
    bool mailboxFor(const std::string &name, std::string *path, std::string *error) const;

    // The user's own address, as the settings file and the mail configuration give it.
    static MessageFile::Address user();

    // Makes a new profile; refuses a folder that already holds a host's settings.
    bool create(std::string *error) const;
    // True when the folder holds a host's settings file.
    bool exists() const;

    // The settings file's resource fork, with the resources the plug-in reads.
    static std::string settingsResources();

private:
    std::string root_;
};
