
   "314 first line of the description
second line" B,01/07/2020
a remark without digits
B,01/08/2020
sell 1/9/20
b 01/09/2020
B,01/11/2020
  s,01-13-2020
B,01/30/2020
