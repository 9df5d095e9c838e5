-- The empty patient and image database laid out as defaultlocal.mdb; copied to local.mdb at the
-- first start. This file is the whole schema; the program only adds to a file of an older version
-- what this one has (PatientDatabase BringUpToDate).
--
-- Dates the program writes are ISO text (yyyy-MM-dd, HH:mm:ss) so that text order is time order
-- and the search can compare them directly. Birthdate keeps the text the operator entered.

PRAGMA page_size = 4096;
PRAGMA journal_mode = DELETE;

CREATE TABLE Patient (
    PATID     TEXT NOT NULL,
    FirstName TEXT,
    LastName  TEXT,
    Birthdate TEXT,
    Sex       TEXT,
    -- LastName with letter case folded in every alphabet, written with every patient row by the
    -- program (an older file gets the column when it is opened). The owner-name search is a
    -- prefix range of it, and its index gives the search's order without sorting.
    LastNameKey TEXT,
    -- The sort keys of the result list's columns in the interface language (OrderKeys.h):
    -- cleared when a row changes and written again by the first sort that finds them missing.
    OwnerOrder   BLOB,
    PatientOrder BLOB,
    IdOrder      TEXT,
    BirthOrder   TEXT
);

-- Patient identity is checked by the program before each insert (by ID alone, or by ID and both
-- names), so PATID is deliberately not a key: two patients may share an ID. The index holds all
-- the study search reads of a patient it reaches from an image.
CREATE INDEX Patient_PATID ON Patient (PATID, LastName, FirstName, LastNameKey, Birthdate, Sex);
-- The owner-name search in its order; it holds every column the search shows.
CREATE INDEX Patient_Search ON Patient (LastNameKey, FirstName, PATID, LastName, Birthdate, Sex);
-- A sorted page is a range of one of these; the implied rowid makes every place unique.
CREATE INDEX Patient_OwnerOrder ON Patient (OwnerOrder);
CREATE INDEX Patient_PatientOrder ON Patient (PatientOrder);
CREATE INDEX Patient_IdOrder ON Patient (IdOrder);
CREATE INDEX Patient_BirthOrder ON Patient (BirthOrder);
-- The locale the order keys were written for (one row, or none before the first sort).
CREATE TABLE OrderKeys (Locale TEXT);

CREATE TABLE Images (
    FKeyPatID1      TEXT,
    Accessionnumber TEXT,
    Bodypart        TEXT,
    InstanceUID     TEXT,
    StudyDate       TEXT,
    ImageTime       TEXT,
    -- Not written on insert; 0 reads as not archived. A send sets 1 (an imported -1 also counts).
    Archived        INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX Images_InstanceUID ON Images (InstanceUID);
CREATE INDEX Images_Patient ON Images (FKeyPatID1, StudyDate);
-- The study search by period starts from the days.
CREATE INDEX Images_StudyDate ON Images (StudyDate, FKeyPatID1);

CREATE VIEW View_Images AS
SELECT Images.FKeyPatID1      AS FKeyPatID1,
       Patient.LastName       AS LastName,
       Patient.FirstName      AS FirstName,
       Patient.Birthdate      AS Birthdate,
       Patient.Sex            AS Sex,
       Images.Accessionnumber AS Accessionnumber,
       Images.Bodypart        AS Bodypart,
       Images.InstanceUID     AS InstanceUID,
       Images.StudyDate       AS StudyDate,
       Images.ImageTime       AS ImageTime,
       Images.Archived        AS Archived
FROM Images
JOIN Patient ON Patient.PATID = Images.FKeyPatID1;
