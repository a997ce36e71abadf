select a, b from t where a = ? and b <> '?' and c = "?" -- ?
 and c = ?