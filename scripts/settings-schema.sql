-- Settings tables of HM.db3 in the layout the family's programs use. The first row of head
-- holds the settings.

CREATE TABLE IF NOT EXISTS head (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    meisyou VARCHAR(100),
    daihyou VARCHAR(20),
    PostNo VARCHAR(15),
    jyusyo VARCHAR(100),
    tel VARCHAR(15),
    PM1 INTEGER,
    PM2 INTEGER,
    PM3 INTEGER,
    PM4 INTEGER,
    PM5 INTEGER,
    nendo INTEGER,
    PathName1 VARCHAR(100),
    PathName2 VARCHAR(100),
    Protect VARCHAR(10),
    date1 DATETIME,
    date2 DATETIME,
    kashisuu INTEGER,
    seito_No1 VARCHAR(5),
    seito_No2 VARCHAR(5),
    UserName VARCHAR(100),
    UserPW VARCHAR(100),
    HostName VARCHAR(100),
    portNo INTEGER,
    DataBaseName VARCHAR(100),
    PM6 INTEGER,
    PM7 INTEGER,
    PM8 INTEGER,
    PM9 INTEGER,
    PM10 INTEGER,
    PathName3 VARCHAR(100),
    PathName4 VARCHAR(100)
);

CREATE TABLE IF NOT EXISTS WTBL (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    W1 VARCHAR(100),
    W2 VARCHAR(100)
);

CREATE TABLE IF NOT EXISTS Regist (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    RegName VARCHAR(50),
    RegValue TEXT
);
