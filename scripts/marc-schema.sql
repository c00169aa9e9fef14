-- Local MARC database for the search server of this platform (drive_c/jbox/ksno.mdb below
-- the data folder, the place the family's programs call "C:\jbox\ksno.mdb").
-- One row per record; one column per MARC tag and subfield, named "g" + tag + subfield.
-- Every column is text. A column may be left out or NULL: the server then answers empty text.
-- g010a is the search key: the ISBN-10 as ten characters, no hyphens, check character "X" in
-- upper case (4003101014, 480631067X).

CREATE TABLE IF NOT EXISTS marc (
    g001  TEXT,  -- record number
    g010a TEXT,  -- ISBN-10 (search key)
    g251a TEXT,  -- title proper
    g251b TEXT,  -- other title information (subtitle)
    g251d TEXT,  -- volume designation
    g251f TEXT,  -- statement of responsibility, names separated by "//"
    g270b TEXT,  -- publisher
    g270d TEXT,  -- date of publication
    g271b TEXT,
    g275a TEXT,  -- extent (pages)
    g275b TEXT,  -- size
    g281a TEXT,  -- series title
    g281s TEXT,
    g281t TEXT,
    g350a TEXT,
    g360c TEXT,  -- price
    g377a TEXT,
    g377b TEXT,
    g551a TEXT,  -- reading (kana) of the title
    g551g TEXT,
    g561a TEXT,
    g581a TEXT,
    g581s TEXT,
    g581t TEXT,
    g650a TEXT,
    g650b TEXT,
    g677a TEXT,  -- classification (NDC), or "E" picture book, "Y" foreign book
    g751a TEXT,  -- reading (kana) of the author; its first character is the author mark
    g7513 TEXT,
    g770a TEXT,
    g771a TEXT,
    gx01a TEXT,
    gx01b TEXT,
    gx01f TEXT,
    gx02a TEXT,
    gx02b TEXT,
    gx02f TEXT
);

CREATE INDEX IF NOT EXISTS marc_g010a ON marc (g010a);
