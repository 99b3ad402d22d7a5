export const greeting = "grüße";
console.log(greeting);
