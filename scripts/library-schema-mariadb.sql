-- The main library database on a MariaDB server (server kind 2): the same tables and columns
-- as library-schema.sql, with MariaDB types that deliver what the data module declares
-- (INT/SMALLINT whole numbers, DOUBLE numbers, VARCHAR(n)/TEXT texts, BOOLEAN 0/1, DATETIME).
--
-- Every table needs a single integer column that names a row for good. Where the key is
-- something else (name, yoyaku, NDC), a hidden row number does it; SELECT * does not show it.
-- Integer keys are AUTO_INCREMENT so that a new row without a key gets one, as in SQLite.
--
-- The family's statements spell table names in mixed case ("Book", "ndc"): the server must run
-- with lower_case_table_names=1.

CREATE TABLE IF NOT EXISTS BOOK (
    BOOK_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    tourokubi DATETIME,
    syomei1 VARCHAR(60),
    syomei2 VARCHAR(60),
    syomei3 VARCHAR(60),
    cyosya1 VARCHAR(30),
    cyosya2 VARCHAR(30),
    cyosya3 VARCHAR(30),
    cyosya4 VARCHAR(30),
    NDC_ID DOUBLE,
    kenmei1 TEXT,
    HKN_ID INT,
    ZAIGEN_ID INT,
    UKEIRE_ID INT,
    syuppansya VARCHAR(30),
    syuppannen VARCHAR(14),
    ookisa VARCHAR(15),
    pageSuu VARCHAR(10),
    kakaku DOUBLE,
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
    yobi1_ID INT,
    yobi2_ID INT,
    yobi3_ID INT,
    yobi4_ID INT,
    yobi5_ID INT,
    haiki_date DATETIME,
    URL VARCHAR(100),
    sakujoF BOOLEAN,
    count INT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Book2 (
    BOOK2_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    tourokubi2 DATETIME,
    HKN_ID2 INT,
    ZAIGEN_ID2 INT,
    UKEIRE_ID2 INT,
    ISBN2 VARCHAR(15),
    yobi1 INT,
    yobi2 INT,
    yobi3 INT,
    yobi4 INT,
    yobi5 INT,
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
    kakaku DOUBLE,
    seikyu VARCHAR(20),
    biko VARCHAR(10),
    kenmei1 TEXT,
    NDC_ID DOUBLE,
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
    count INT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS name (
    row_no BIGINT NOT NULL AUTO_INCREMENT UNIQUE INVISIBLE,
    NAME_ID VARCHAR(6) PRIMARY KEY,
    seito_No VARCHAR(5),
    sex SMALLINT,
    NAME VARCHAR(20),
    mihenkyakuSU SMALLINT,
    PostNo VARCHAR(10),
    Adress VARCHAR(40)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS kashibo (
    BOOK_ID INT,
    NAME_ID VARCHAR(6),
    henkyakuyotei DATETIME,
    kashiFlg VARCHAR(1),
    seitoNo VARCHAR(5),
    kashidashibi DATETIME,
    henkyakubi DATETIME,
    ISBN_ID VARCHAR(15),
    AutoID INT NOT NULL AUTO_INCREMENT PRIMARY KEY
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS yoyaku (
    row_no BIGINT NOT NULL AUTO_INCREMENT UNIQUE INVISIBLE,
    Book_ID INT NOT NULL,
    yoyaku_No INT NOT NULL,
    Name_ID VARCHAR(6),
    Seito_No VARCHAR(5),
    Name VARCHAR(20),
    yoyakubi DATETIME,
    ISBN_ID VARCHAR(15),
    yoyakuDTime DATETIME,
    Memo VARCHAR(40),
    PRIMARY KEY (Book_ID, yoyaku_No)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS NDC (
    row_no BIGINT NOT NULL AUTO_INCREMENT UNIQUE INVISIBLE,
    NDC_ID DOUBLE PRIMARY KEY NOT NULL,
    NDC VARCHAR(24)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS HKN (
    HKN_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    HKN VARCHAR(24)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS ZAIGEN (
    ZAIGEN_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    ZAIGEN VARCHAR(20)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS UKEIRE (
    UKEIRE_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    UKEIRE VARCHAR(20)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS SYOZOKU (
    SYOZOKU_ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    SYOZOKU VARCHAR(20)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Reg (
    ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    RegName VARCHAR(50),
    RegValue TEXT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS ColorTbl (
    ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    ColorName VARCHAR(50),
    Color INT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
