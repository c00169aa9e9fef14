-- Main library database (VelNData.db3) in the layout the family's programs use.
-- Column types are chosen so that SQLite delivers each column as the type the data module
-- declares: INTEGER/SMALLINT whole numbers, FLOAT numbers, VARCHAR(n)/TEXT texts,
-- BOOLEAN 0/1, DATETIME texts "yyyy-MM-dd HH:mm:ss".

CREATE TABLE IF NOT EXISTS BOOK (
    BOOK_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    tourokubi DATETIME,
    syomei1 VARCHAR(60),
    syomei2 VARCHAR(60),
    syomei3 VARCHAR(60),
    cyosya1 VARCHAR(30),
    cyosya2 VARCHAR(30),
    cyosya3 VARCHAR(30),
    cyosya4 VARCHAR(30),
    NDC_ID FLOAT,
    kenmei1 TEXT,
    HKN_ID INTEGER,
    ZAIGEN_ID INTEGER,
    UKEIRE_ID INTEGER,
    syuppansya VARCHAR(30),
    syuppannen VARCHAR(14),
    ookisa VARCHAR(15),
    pageSuu VARCHAR(10),
    kakaku FLOAT,
    seikyu VARCHAR(14),
    biko VARCHAR(10),
    kashidashiF BOOLEAN,
    yoyakuF BOOLEAN,
    kintaiF BOOLEAN,
    tenkenF BOOLEAN,
    heikaF BOOLEAN,
    haikiF BOOLEAN,
    key1 VARCHAR(30),
    key2 VARCHAR(30),
    ISBN VARCHAR(15),
    yobi1_ID INTEGER,
    yobi2_ID INTEGER,
    yobi3_ID INTEGER,
    yobi4_ID INTEGER,
    yobi5_ID INTEGER,
    haiki_date DATETIME,
    URL VARCHAR(100),
    sakujoF BOOLEAN,
    count INTEGER
);

CREATE TABLE IF NOT EXISTS Book2 (
    BOOK2_ID INTEGER PRIMARY KEY NOT NULL,
    tourokubi2 DATETIME,
    HKN_ID2 INTEGER,
    ZAIGEN_ID2 INTEGER,
    UKEIRE_ID2 INTEGER,
    ISBN2 VARCHAR(15),
    yobi1 INTEGER,
    yobi2 INTEGER,
    yobi3 INTEGER,
    yobi4 INTEGER,
    yobi5 INTEGER,
    syomei1 VARCHAR(60),
    syomei2 VARCHAR(60),
    syomei3 VARCHAR(60),
    cyosya1 VARCHAR(30),
    cyosya2 VARCHAR(30),
    cyosya3 VARCHAR(30),
    cyosya4 VARCHAR(30),
    syuppansya VARCHAR(30),
    syuppannen VARCHAR(14),
    ookisa VARCHAR(15),
    pageSuu VARCHAR(10),
    kakaku FLOAT,
    seikyu VARCHAR(20),
    biko VARCHAR(10),
    kenmei1 TEXT,
    NDC_ID FLOAT,
    kashidashiF BOOLEAN,
    yoyakuF BOOLEAN,
    kintaiF BOOLEAN,
    heikaF BOOLEAN,
    tenkenF BOOLEAN,
    key1 VARCHAR(30),
    key2 VARCHAR(30),
    haiki_date DATETIME,
    URL VARCHAR(100),
    sakujoF BOOLEAN,
    count INTEGER
);

CREATE TABLE IF NOT EXISTS name (
    NAME_ID VARCHAR(6) PRIMARY KEY,
    seito_No VARCHAR(5),
    sex SMALLINT,
    NAME VARCHAR(20),
    mihenkyakuSU SMALLINT,
    PostNo VARCHAR(10),
    Adress VARCHAR(40)
);

CREATE TABLE IF NOT EXISTS kashibo (
    BOOK_ID INTEGER,
    NAME_ID VARCHAR(6),
    henkyakuyotei DATETIME,
    kashiFlg VARCHAR(1),
    seitoNo VARCHAR(5),
    kashidashibi DATETIME,
    henkyakubi DATETIME,
    ISBN_ID VARCHAR(15),
    AutoID INTEGER PRIMARY KEY AUTOINCREMENT
);

CREATE TABLE IF NOT EXISTS yoyaku (
    Book_ID INTEGER NOT NULL,
    yoyaku_No INTEGER NOT NULL,
    Name_ID VARCHAR(6),
    Seito_No VARCHAR(5),
    Name VARCHAR(20),
    yoyakubi DATETIME,
    ISBN_ID VARCHAR(15),
    yoyakuDTime DATETIME,
    Memo VARCHAR(40),
    PRIMARY KEY (Book_ID, yoyaku_No)
);

CREATE TABLE IF NOT EXISTS NDC (
    NDC_ID FLOAT PRIMARY KEY NOT NULL,
    NDC VARCHAR(24)
);

CREATE TABLE IF NOT EXISTS HKN (
    HKN_ID INTEGER PRIMARY KEY NOT NULL,
    HKN VARCHAR(24)
);

CREATE TABLE IF NOT EXISTS ZAIGEN (
    ZAIGEN_ID INTEGER PRIMARY KEY NOT NULL,
    ZAIGEN VARCHAR(20)
);

CREATE TABLE IF NOT EXISTS UKEIRE (
    UKEIRE_ID INTEGER PRIMARY KEY NOT NULL,
    UKEIRE VARCHAR(20)
);

CREATE TABLE IF NOT EXISTS SYOZOKU (
    SYOZOKU_ID INTEGER PRIMARY KEY,
    SYOZOKU VARCHAR(20)
);

CREATE TABLE IF NOT EXISTS Reg (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    RegName VARCHAR(50),
    RegValue TEXT
);

CREATE TABLE IF NOT EXISTS ColorTbl (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    ColorName VARCHAR(50),
    Color INTEGER
);
